#include "cli/cli_host.h"

#include "cli/cli_options.h"
#include "cli/stop_signals.h"
#include "list/list_state.h"
#include "runtime/io_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace melvanta {

namespace {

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

std::string CliHost::SeparatorText() { return separator_; }

CliHost::CliHost(bool subfolders, std::string separator, bool progress)
    : subfolders_(subfolders), separator_(std::move(separator)), progress_(progress)
{
}

void CliHost::ProcessMessages()
{
  if (StopSeen())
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
  Report(ProgramName + ": " + TextWithCause(error));
  return true;
}

void CliHost::FolderNotSearched(std::string_view path, int err)
{
  leftOut_ = true;
  Report(ProgramName + ": " + CannotSearchText(path, err));
}

bool CliHost::SkipUnreadableFolder(std::string_view path, int err)
{
  // Named either way: without keep-going the run ends here, and the
  // error alone would not say which folder failed.
  Report(ProgramName + ": " + CannotSearchText(path, err));
  if (!keepGoing_) {
    endedByFolder_ = true;
    return false;
  }
  leftOut_ = true;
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

std::string CannotSearchText(std::string_view path, int err)
{
  std::string text = "cannot search '";
  text += path;
  text += "': ";
  text += std::strerror(err);
  return text;
}

bool WriteAll(int fd, std::string_view text)
{
  // Standard error may be a pipe nobody reads: after a stop, it must not
  // hold the end of the program back.
  int err = WriteFully(fd, text, &StopWait());
  errno = err;
  return err == 0;
}

bool OpenStandardStreams()
{
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    // The lowest free descriptor is the closed one. Opened against its use,
    // as GNU tools do: a list sent to a closed standard output then fails
    // with an error instead of vanishing.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened != fd) {
      if (opened >= 0)
        ::close(opened);
      return false;
    }
  }
  return true;
}

} // namespace melvanta
