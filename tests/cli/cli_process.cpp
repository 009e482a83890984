/*
 * Runs the command-line program as a child process and gathers what it writes to standard output
 * and standard error, with its exit status or the signal that killed it. The constructor starts
 * the child and keeps the parent's ends of both streams; a test may then wait for part of the
 * output with ReadOutAtLeast before Finish reads the rest and reaps the child. A descriptor or
 * pid_ set to -1 is already done with, so the destructor kills and closes just what a test left
 * open.
 */
#include "tests/cli/cli_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace melvanta::test {

namespace {

// Reads what is there; false at the end of the stream. A terminal's master
// side reports EIO once the child's side is closed: that is its end.
bool ReadSome(int fd, std::string& into)
{
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR)
      continue;
    return false;
  }
}

} // namespace

const char* CliPath() { return MELVANTA_LIST_PATH; }

CliProcess::CliProcess(const std::vector<std::string>& args, const Setup& setup)
{
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  if (setup.ErrOnTerminal) {
    // The child's side opened without becoming its controlling terminal,
    // raw so that "\n" arrives as written.
    if (::openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    termios mode;
    ::tcgetattr(errPipe[1], &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(errPipe[1], TCSANOW, &mode);
    ::fcntl(errPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(errPipe[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  std::vector<char*> argv;
  std::string path = CliPath();
  argv.push_back(path.data());
  // The strings are copied because execv takes pointers to writable characters. The whole array is
  // made before the fork, as the child may not allocate memory.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(setup.ErrOnTerminal && setup.OutOnTerminal ? errPipe[1] : outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    if (!setup.Folder.empty() && ::chdir(setup.Folder.c_str()) != 0)
      ::_exit(126);
    // The test runner may ignore or block these; the child must start clean.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

CliProcess::~CliProcess()
{
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0)
    ::close(out_);
  if (err_ >= 0)
    ::close(err_);
}

// Returns with fewer bytes if the stream ends first. Standard error is not read meanwhile, so a
// child that fills that pipe would block.
void CliProcess::ReadOutAtLeast(std::size_t size)
{
  while (out_ >= 0 && outText_.size() < size)
    if (!ReadSome(out_, outText_)) {
      ::close(out_);
      out_ = -1;
    }
}

CliResult CliProcess::Finish()
{
  // Both streams are read as they fill: draining one first could leave the child blocked on the
  // other. poll ignores an entry whose descriptor is -1.
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error("poll failed");
    }
    // Any event leads to a read, since a closed far side may report POLLHUP without POLLIN.
    if (fds[0].revents != 0 && !ReadSome(out_, outText_)) {
      ::close(out_);
      out_ = -1;
    }
    if (fds[1].revents != 0 && !ReadSome(err_, errText_)) {
      ::close(err_);
      err_ = -1;
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may go to another process, which the destructor must not kill.
  pid_ = -1;
  CliResult result;
  if (WIFEXITED(status))
    result.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.KillSignal = WTERMSIG(status);
  result.Out = std::move(outText_);
  result.Err = std::move(errText_);
  return result;
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& folder)
{
  CliProcess process(args, {folder});
  return process.Finish();
}

} // namespace melvanta::test
