#include "tests/support/child_process.h"

#include <cstdio>
#include <exception>
#include <sys/wait.h>
#include <unistd.h>

namespace melvanta::test {

int RunInChild(const std::function<int()>& body)
{
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int result = 125;
    try {
      result = body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child: %s\n", error.what());
    }
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace melvanta::test
