#pragma once

#include <string>
#include <string_view>

namespace melvanta {

// Names and paths as the list shows them, in the run's encoding
// (Choices.Encoding): the file system's bytes are never written as they
// are, but converted name by name.

/// A file or folder name in Windows-1251 as AppendCp1251 makes it, or in
/// UTF-8 as AppendUtf8Name does.
void AppendListName(std::string& out, std::string_view name);
/// A path, each of its names converted on its own.
void AppendListPath(std::string& out, std::string_view path);

} // namespace melvanta
