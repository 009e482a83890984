#pragma once

#include "runtime/dir_search.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace melvanta {

// The walk's rules, written once. The walk and the fetch stage that reads
// ahead of it both go by them (subfolders are opened with
// SubfolderOpenFlags), so the two meet the same files and folders in the
// same order, and the walk takes each one from the stage by its place.

/// Starts the search for a folder's files of the run: every entry but a
/// directory whose name `mask` matches, in the order the folder gives them.
inline bool FirstFileOfRun(DirSearch& dir, const FileMask& mask) { return dir.First(mask, Attr::AnyButDirectory); }
/// Starts the search for the folders to enter, once the folder's files are done.
inline bool FirstSubfolderEntry(DirSearch& dir)
{
  static const FileMask every("*.*");
  return dir.First(every, Attr::AnyFile);
}
/// Whether the entry the subfolder search is on is walked: a plain
/// directory (attribute value 16 to 19), never "." or "..", so a link to a
/// folder is never followed and a link loop cannot trap the walk.
inline bool IsFolderToEnter(DirSearch& dir)
{
  const std::string_view name = dir.Name();
  return name != "." && name != ".." && dir.IsPlainDirectory();
}

/// The most folder descriptors a walk holds open at once, the chosen
/// folder's included. A tree deeper than that is still walked to its end:
/// the shallowest open levels below the chosen folder are closed, their
/// remaining subfolders kept by name, and opened again through ".." (or
/// through the chain from the chosen folder) when the walk comes back up.
/// Besides these the walk opens one file at a time, for its row.
int MostFolderDescriptorsOfWalk() noexcept;

/// The folder whose files are being listed: its open descriptor, which the
/// files are opened relative to, and its path followed by one '/', as the
/// real bytes (for messages) and as the list shows it (Windows-1251, or
/// UTF-8 in a UTF-8 list).
struct ListedFolder {
  int Fd = -1;
  std::string PathWithSlash;
  /// Below the chosen folder only, with ListChoices::Relative.
  std::string ListPathWithSlash;
  /// The size of the chosen folder's PathWithSlash.
  std::size_t RootSize = 0;
};

} // namespace melvanta
