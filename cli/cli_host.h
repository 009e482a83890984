#pragma once

#include "list/list_host.h"
#include "runtime/message_text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace melvanta {

/// The command line's side of a run: the options stand in for the window's
/// controls, a caught SIGINT, SIGTERM or SIGHUP for the Stop button, and
/// standard error for the count label and for what was left out.
class CliHost : public ListHost {
public:
  /// `separator` as the list shows it (in the list's encoding). With
  /// `progress`, the count is redrawn in place on standard error (meant
  /// for a terminal).
  CliHost(bool subfolders, std::string separator, bool progress);

  void ProcessMessages() override;
  bool SubfoldersChecked() override { return subfolders_; }
  /// The separator in the run's encoding, as its names are converted.
  std::string SeparatorText() override;
  void ShowCount(std::string_view caption) override;
  bool SkipUnopenable(const OpenError& error) override;
  FolderReader& Folders() override { return *folders_; }
  RowGatherer* Gatherer() override { return gatherer_; }
  /// Reported whatever the options: the list is not whole.
  void FolderNotSearched(std::string_view path, int err) override;
  /// Reported either way; with keep-going the walk goes on past it.
  bool SkipUnreadableFolder(std::string_view path, int err) override;

  /// With keep-going, a file that cannot be opened and a folder whose
  /// reading fails are reported and left out.
  void SetKeepGoing(bool keepGoing) { keepGoing_ = keepGoing; }
  /// How the walk reads folders; the system's readdir unless set.
  void SetFolderReader(FolderReader& folders) { folders_ = &folders; }
  /// What takes the rows for the totals or the report; none unless set.
  void SetGatherer(RowGatherer* gatherer) { gatherer_ = gatherer; }
  /// Whether anything was left out of the list.
  bool LeftOut() const { return leftOut_; }
  /// Whether the run was ended by a folder whose reading failed; it has
  /// been reported by name already.
  bool EndedByFolder() const { return endedByFolder_; }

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
  FolderReader* folders_ = &SystemFolderReader();
  RowGatherer* gatherer_ = nullptr;
  bool leftOut_ = false;
  bool endedByFolder_ = false;
  char count_[16] = {'0'};
  std::size_t countSize_ = 1;
  std::size_t shownSize_ = 0; // characters of the progress line on screen
  std::int64_t nextDrawMs_ = 0;
};

/// `cannot search 'PATH': <system text>`, as find and du word a folder
/// they could not enter; `path` as its bytes.
std::string CannotSearchText(std::string_view path, int err);

/// Writes all of `text` to a descriptor, waiting as StopWait() does; false
/// (errno set) when the system refuses, or when a stop has given up a
/// blocked output.
bool WriteAll(int fd, std::string_view text);

/// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so no
/// file of the program's takes their place: a list file on descriptor 2
/// would receive the messages. False when one cannot be opened.
bool OpenStandardStreams();

} // namespace melvanta
