#include "tests/support/cli_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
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

  std::vector<std::string> copies(setup.Prefix);
  copies.push_back(setup.Binary != nullptr ? setup.Binary : CliPath());
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  // Also here, so a signal to the group cannot come before the child's own call.
  if (setup.OwnGroup)
    ::setpgid(pid_, pid_);
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(setup.ErrOnTerminal && setup.OutOnTerminal ? errPipe[1] : outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    if (setup.CloseOut)
      ::close(STDOUT_FILENO);
    if (setup.CloseErr)
      ::close(STDERR_FILENO);
    if (!setup.Folder.empty() && ::chdir(setup.Folder.c_str()) != 0)
      ::_exit(126);
    if (setup.OwnGroup)
      ::setpgid(0, 0);
    // The test runner may ignore or block these; the child must start clean.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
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

namespace {

// Whether `signal` is in the process's mask of that name in /proc
// (SigCgt: caught, ShdPnd: sent and not yet taken).
bool InMask(pid_t pid, const std::string& mask, int signal)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(mask + ":", 0) == 0)
      return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1) & 1) != 0;
  return false;
}

// Whether the process has a handler for `signal`: past its start-up, where
// the loader's own calls could look like the one waited for.
bool Catches(pid_t pid, int signal) { return InMask(pid, "SigCgt", signal); }

} // namespace

bool CliProcess::WaitInSyscall(long number) const
{
  // The first field is the number of the call the process is blocked in,
  // "running" while it runs.
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::string first;
    if (in >> first && first == std::to_string(number) && Catches(pid_, SIGINT))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool CliProcess::WaitSignalTaken(int signal) const
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!InMask(pid_, "ShdPnd", signal))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool CliProcess::WaitForEnd() const
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info = {};
    // WNOWAIT leaves the child to be reaped by Finish().
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool CliProcess::WaitStopped() const
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info = {};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
      return info.si_code == CLD_STOPPED;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void CliProcess::ReadOutAtLeast(std::size_t size)
{
  while (out_ >= 0 && outText_.size() < size)
    if (!ReadSome(out_, outText_)) {
      ::close(out_);
      out_ = -1;
    }
}

bool CliProcess::ReadOutSome(std::size_t most)
{
  if (out_ < 0)
    return false;
  std::string buffer(most, '\0');
  for (;;) {
    ssize_t n = ::read(out_, buffer.data(), most);
    if (n > 0) {
      outText_.append(buffer, 0, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR)
      continue;
    ::close(out_);
    out_ = -1;
    return false;
  }
}

CliResult CliProcess::Finish()
{
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error("poll failed");
    }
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
  return RunCli(args, CliProcess::Setup{folder});
}

CliResult RunCli(const std::vector<std::string>& args, const CliProcess::Setup& setup)
{
  CliProcess process(args, setup);
  return process.Finish();
}

std::vector<std::string> AsNobody()
{
  if (::geteuid() != 0)
    return {};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

} // namespace melvanta::test
