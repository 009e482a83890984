#include "cli/cli_host.h"

#include "cli/cli_options.h"
#include "list/list_state.h"
#include "runtime/io_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace melvanta {

namespace {

volatile std::sig_atomic_t StopSignal = 0;

extern "C" void OnStopSignal(int signal) { StopSignal = signal; }

constexpr std::int64_t ProgressIntervalMs = 100;
constexpr std::string_view CountLabel = "found ";

std::int64_t NowMs()
{
  // The coarse clock is read without a system call; its few milliseconds of
  // granularity are plenty for ten redraws a second.
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

CliHost::CliHost(bool subfolders, std::string separator, bool progress)
    : subfolders_(subfolders), separator_(std::move(separator)), progress_(progress)
{
}

void CliHost::ProcessMessages()
{
  if (StopSignal != 0)
    StopRequested = true;
}

void CliHost::ShowCount(std::string_view caption)
{
  countSize_ = std::min(caption.size(), sizeof count_);
  std::copy_n(caption.data(), countSize_, count_);
  if (!progress_)
    return;
  std::int64_t now = NowMs();
  if (now < nextDrawMs_)
    return;
  nextDrawMs_ = now + ProgressIntervalMs;
  DrawProgress();
}

bool CliHost::SkipUnopenable(const OpenError& error)
{
  if (!keepGoing_)
    return false;
  leftOut_ = true;
  Report(ProgramName + ": " + BoxText(error.what()));
  return true;
}

void CliHost::DrawProgress()
{
  // The count only grows, so the new line covers the old one.
  std::string line = "\r";
  line += CountLabel;
  line += Count();
  WriteAll(STDERR_FILENO, line);
  shownSize_ = line.size() - 1;
}

void CliHost::ClearProgress()
{
  if (shownSize_ == 0)
    return;
  std::string blank(shownSize_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  WriteAll(STDERR_FILENO, blank);
  shownSize_ = 0;
  // Redrawn at the next count, so the line is back at once.
  nextDrawMs_ = 0;
}

void CliHost::Report(std::string_view line)
{
  ClearProgress();
  std::string text(line);
  text += '\n';
  WriteAll(STDERR_FILENO, text);
}

void InstallStopSignals()
{
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: the run looks at the flag between files, and a write
  // cut short by the signal would otherwise need a retry of its own.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

int CaughtStopSignal() { return StopSignal; }

std::string BoxText(std::string_view message)
{
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}

bool WriteAll(int fd, std::string_view text)
{
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

} // namespace melvanta
