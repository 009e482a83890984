#pragma once

#include <string>

namespace melvanta {

/// The most folder descriptors a walk holds at once.
int WalkFolderDescriptors();

/// Walks `folder` (a full path, no trailing '/' except the root): its files
/// matching `mask` through AddFileRow, then, when Host says so, its plain
/// subfolders depth-first. Returns early once StopRequested is seen.
void ScanFolder(const std::string& folder, const std::string& mask);

} // namespace melvanta
