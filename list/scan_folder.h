#pragma once

#include <string>

namespace melvanta {

/// Walks `folder` (a full path, no trailing '/' except the root): its files
/// matching `mask` through AddFileRow, then, when Host says so, its plain
/// subfolders depth-first. Returns early once StopRequested is seen.
void ScanFolder(const std::string& folder, const std::string& mask);

/// The most folder descriptors a walk holds open at once, the chosen
/// folder's included. A tree deeper than that is still walked to its end:
/// the shallowest open levels below the chosen folder are closed, their
/// remaining subfolders kept by name, and opened again through ".." (or
/// through the chain from the chosen folder) when the walk comes back up.
/// Besides these the walk opens one file at a time, for its row.
int MostFolderDescriptorsOfWalk() noexcept;

} // namespace melvanta
