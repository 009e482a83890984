#include "tests/support/child_process.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace melvanta::test {

int RunInChild(const std::function<int()>& body)
{
  // Output still buffered at the fork would be written by both processes.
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
  // An exit status keeps only the low eight bits, so a body returning 256 would read as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunUnderMemoryGrowth(std::size_t extra, const std::function<int()>& body)
{
  return RunInChild([&] {
    std::ifstream status("/proc/self/status");
    std::string key;
    long long kib = -1;
    while (status >> key)
      if (key == "VmSize:" && status >> kib)
        break;
    if (kib < 0)
      return 2;
    const rlim_t limit = static_cast<rlim_t>(kib) * 1024 + extra;
    const rlimit lower = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &lower) != 0)
      return 3;
    return body();
  });
}

int RunUnderAddressSpace(std::size_t bytes, const std::function<int()>& body)
{
  return RunInChild([&] {
    const rlimit limit = {bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
      return 3;
    return body();
  });
}

StubbornLeaseHolder::StubbornLeaseHolder(const std::string& path)
{
  int ready[2];
  if (::pipe(ready) != 0)
    return;
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The break notice, SIGIO, stays pending: it is never acted on.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGIO);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::sleep(30);
    ::_exit(0);
  }
  char ok = 'n';
  // The read waits for the child's answer, so the lease is settled before the constructor returns.
  held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
  ::close(ready[1]);
}

StubbornLeaseHolder::~StubbornLeaseHolder()
{
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool StubbornLeaseHolder::StillHolding() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

} // namespace melvanta::test
