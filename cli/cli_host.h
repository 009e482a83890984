#pragma once

#include "list/list_host.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace melvanta {

/// The command line's side of a run: the options stand in for the window's
/// controls, a caught SIGINT or SIGTERM for the Stop button, and standard
/// error for the count label.
class CliHost : public ListHost {
public:
  /// `separator` is already in Windows-1251. With `progress`, the count is
  /// redrawn in place on standard error (meant for a terminal).
  CliHost(bool subfolders, std::string separator, bool progress);

  void ProcessMessages() override;
  bool SubfoldersChecked() override { return subfolders_; }
  std::string SeparatorText() override { return separator_; }
  void ShowCount(std::string_view caption) override;
  bool SkipUnopenable(const OpenError& error) override;

  /// With keep-going, a file that cannot be opened is reported and left out.
  void SetKeepGoing(bool keepGoing) { keepGoing_ = keepGoing; }
  /// Whether anything was left out of the list.
  bool LeftOut() const { return leftOut_; }

  /// Writes one line to standard error, first clearing a progress line.
  void Report(std::string_view line);
  /// The last count shown, "0" before any.
  std::string_view Count() const { return {count_, countSize_}; }

private:
  void DrawProgress();
  void ClearProgress();

  bool subfolders_;
  std::string separator_;
  bool progress_;
  bool keepGoing_ = false;
  bool leftOut_ = false;
  char count_[16] = {'0'};
  std::size_t countSize_ = 1;
  std::size_t shownSize_ = 0; // characters of the progress line on screen
  std::int64_t nextDrawMs_ = 0;
};

/// Makes SIGINT and SIGTERM set a flag that the next ProcessMessages turns
/// into a stop request, instead of ending the process.
void InstallStopSignals();
/// The stop signal caught so far, 0 when none.
int CaughtStopSignal();

/// A message as the window's error box words it: a period is added when the
/// last character's code is above that of '.'.
std::string BoxText(std::string_view message);

/// Writes all of `text` to a descriptor; false when the system refuses.
bool WriteAll(int fd, std::string_view text);

} // namespace melvanta
