#pragma once

#include <string>

namespace melvanta {

struct ListChoices;

/// Walks `folder` (a full path, no trailing '/' except the root): its files
/// of the chosen types (ChosenMask) through AddFileRow, then, when Host
/// says so, its plain subfolders depth-first (Walker). Returns early once
/// StopRequested is seen. `choices` outlive the walk: the fetch threads
/// read them too.
void ScanFolder(const std::string& folder, const ListChoices& choices);

} // namespace melvanta
