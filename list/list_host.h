#pragma once

#include "runtime/dir_search.h"


#include <string>
#include <string_view>

namespace melvanta {

class OpenError;
class RowGatherer;

/// What a run asks of the front end that started it, while it runs: the
/// window, the command line, or a test. The run reaches its front end
/// through this interface only; its settings are its ListChoices.
class ListHost {
public:
  virtual ~ListHost() = default;
  /// Handles pending events; a Stop click (or a signal) lands here.
  virtual void ProcessMessages() = 0;
  /// Whether subfolders are walked, read each time a folder's files are done.
  virtual bool SubfoldersChecked() = 0;
  /// The separator as the list writes it, already in the list's encoding
  /// (Windows-1251, or UTF-8 for a UTF-8 list); read at the start of a text run.
  virtual std::string SeparatorText() = 0;
  /// Shows the count of listed files.
  virtual void ShowCount(std::string_view caption) = 0;

  /// What takes each row as it is made (totals, a report), with the fields
  /// of ListChoices::Gathered filled; none by default.
  virtual RowGatherer* Gatherer() { return nullptr; }

  /// How the walk reads its folders: the system's readdir unless a test
  /// stands in for it. Asked once, at the start of the walk.
  virtual FolderReader& Folders() { return SystemFolderReader(); }

  /// A file that could not be opened. True leaves it out of the list (the
  /// numbering has no gap) and goes on; false, the window's way, ends the
  /// run with the error.
  virtual bool SkipUnopenable(const OpenError& error)
  {
    (void)error;
    return false;
  }
  /// A folder that could not be opened or searched at all: the walk goes on
  /// with nothing listed for it. `path` is the real bytes, `err` the errno.
  /// ESTALE tells of a folder that the walk had closed (the tree being too
  /// deep to hold every level open) and found replaced when it came back
  /// to it: its remaining subfolders are left out.
  virtual void FolderNotSearched(std::string_view path, int err)
  {
    (void)path;
    (void)err;
  }
  /// Reading a folder failed part-way (an I/O error, not its end). True
  /// goes on past the folder with what was listed of it; false ends the
  /// run with the error.
  virtual bool SkipUnreadableFolder(std::string_view path, int err)
  {
    (void)path;
    (void)err;
    return false;
  }
};

} // namespace melvanta
