#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace melvanta {

/// One listed file: opens folderWithSlash + name, reads its trailer, writes
/// its row, shows the count and advances FileCounter. Throws OpenError when
/// the file cannot be opened (nothing of its row written), IoError when the
/// list cannot be written.
void AddFileRow(std::string_view name, const std::string& folderWithSlash);

/// When set, a file that cannot be opened is handed to this instead of
/// ending the run: it is left out of the list and FileCounter stays, so the
/// numbering has no gap. Unset (the window's way), the OpenError is thrown.
using SkipHandler = void (*)(const std::exception& error);
extern SkipHandler OnUnopenableFile;

} // namespace melvanta
