#pragma once

#include <string>
#include <string_view>

namespace melvanta {

/// One listed file: opens folderWithSlash + name, reads its trailer, writes
/// its row, shows the count and advances FileCounter. Throws OpenError when
/// the file cannot be opened and Host does not skip it (nothing of its row
/// written), IoError when the list cannot be written.
void AddFileRow(std::string_view name, const std::string& folderWithSlash);

} // namespace melvanta
