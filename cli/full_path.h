#pragma once

#include <string>
#include <string_view>

namespace melvanta {

/// `folder` as the folder list hands it to a run: joined to `currentFolder`
/// when relative, "." and ".." resolved as text (no link is followed),
/// repeated '/' collapsed, no trailing '/' except for the root.
/// `currentFolder` is an absolute path.
std::string FullFolderPath(std::string_view folder, std::string_view currentFolder);

} // namespace melvanta
