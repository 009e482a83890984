#pragma once

#include <string>

namespace melvanta {

/// One run: creates `baseName` + ".html" or ".txt" (always appended), writes
/// the list of `folder` through Host, closes it. A stopped run ends normally;
/// an error is thrown after the list file has been closed with every row
/// written so far.
void CreateList(const std::string& baseName, const std::string& folder);

/// The same run, written to an open descriptor that the caller keeps
/// (standard output for the command line).
void CreateListOnDescriptor(int fd, const std::string& folder);

/// The name CreateList gives the list file.
std::string ListFileName(const std::string& baseName);

} // namespace melvanta
