#pragma once

#include <string>

namespace melvanta {

/// Walks `folder` (a full path, no trailing '/' except the root): its files
/// matching `mask` through AddFileRow, then, when Host says so, its plain
/// subfolders depth-first (Walker). Returns early once StopRequested is seen.
void ScanFolder(const std::string& folder, const std::string& mask);

} // namespace melvanta
