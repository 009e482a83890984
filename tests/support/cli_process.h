#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace melvanta::test {

/// How a run of melvanta-list ended and what it wrote.
struct CliResult {
  int ExitCode = -1;   ///< -1 when it was killed by a signal
  int KillSignal = 0;
  std::string Out;
  std::string Err;
};

/// melvanta-list started as a child process with its standard output and
/// error on pipes (or standard error on a terminal). Killed and reaped by the
/// destructor if Finish() was not called.
class CliProcess {
public:
  struct Setup {
    std::string Folder;       ///< current folder of the child; empty: ours
    bool ErrOnTerminal = false; ///< standard error on a pseudo-terminal in raw mode
    bool OutOnTerminal = false; ///< standard output there too (with ErrOnTerminal); read as Err
    /// A command that runs the binary: its arguments come first, then the
    /// binary's path and `args` (setpriv, or a shell with "$0" "$@").
    std::vector<std::string> Prefix = {};
    bool CloseOut = false; ///< standard output closed, as `>&-` does
    bool CloseErr = false; ///< standard error closed, as `2>&-` does
    /// A process group of its own, so a signal to the group reaches a shell
    /// and its child together, as a terminal's Ctrl-C does.
    bool OwnGroup = false;
    /// Another build of the program to run; null: melvanta-list.
    const char* Binary = nullptr;
  };

  CliProcess(const std::vector<std::string>& args, const Setup& setup);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t Pid() const { return pid_; }
  /// Waits until the child, with its SIGINT handler in place, is blocked in
  /// system call `number` (SYS_write, ...), as /proc reports it; false when
  /// it is not within ten seconds.
  bool WaitInSyscall(long number) const;
  /// Waits until a `signal` sent to the child has been taken by it (its
  /// handler runs), so that one sent next comes after it; false when it is
  /// not within ten seconds.
  bool WaitSignalTaken(int signal) const;
  /// Waits for the child to end without reading anything, so a pipe it
  /// writes stays full; Finish() still reads and reports. False when it has
  /// not ended within ten seconds.
  bool WaitForEnd() const;
  /// Waits until the child has stopped itself (SIGSTOP); false when it has
  /// not within ten seconds.
  bool WaitStopped() const;
  /// Reads standard output until at least `size` bytes have come in total
  /// (or it ends); they are kept for Finish().
  void ReadOutAtLeast(std::size_t size);
  /// Reads at most `most` bytes of standard output, as a slow reader does,
  /// waiting for them; false at its end. They are kept for Finish().
  bool ReadOutSome(std::size_t most);
  /// Reads both streams to their end and waits for the exit.
  CliResult Finish();

private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
};

/// Runs melvanta-list with `args` to its end.
CliResult RunCli(const std::vector<std::string>& args, const std::string& folder = {});
CliResult RunCli(const std::vector<std::string>& args, const CliProcess::Setup& setup);

/// The command that runs the binary as the unprivileged user 65534, so
/// permissions hold; empty when we are not root and they hold already.
std::vector<std::string> AsNobody();

/// The path of the binary under test.
const char* CliPath();

} // namespace melvanta::test
