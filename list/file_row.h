#pragma once

#include <string>
#include <string_view>

namespace melvanta {

/// The folder whose files are being listed: its open descriptor, which the
/// files are opened relative to, and its path followed by one '/', as the
/// real bytes (for messages) and as the list shows it (Windows-1251, or
/// UTF-8 in a UTF-8 list).
struct ListedFolder {
  int Fd = -1;
  std::string PathWithSlash;
  std::string ListPathWithSlash;
};

/// One listed file: opens `name` in `folder`, reads its trailer, writes its
/// row, shows the count and advances FileCounter. With the command line's
/// further choices (ExtendedRows) the rest is AddTaggedRow's. Throws OpenError when the
/// file cannot be opened and Host does not skip it (nothing of its row
/// written), IoError when the list cannot be written. Returns whether
/// reading the file had to wait for the disk.
bool AddFileRow(std::string_view name, const ListedFolder& folder);

} // namespace melvanta
