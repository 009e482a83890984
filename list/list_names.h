#pragma once

#include "list/list_formats.h"

#include <string>
#include <string_view>

namespace melvanta {

// Names and paths as the list shows them, in the run's `encoding`: the
// file system's bytes are never written as they are, but converted name by
// name. With the run's `charset` (TrailerCharset) V1Charset::Auto, a name
// that is not UTF-8 is read in the code page guessed for it.

/// A file or folder name in Windows-1251 as AppendCp1251 makes it, or in
/// UTF-8 as AppendUtf8Name does.
void AppendListName(std::string& out, std::string_view name, ListEncoding encoding, V1Charset charset);
/// A path, each of its names converted on its own.
void AppendListPath(std::string& out, std::string_view path, ListEncoding encoding, V1Charset charset);

} // namespace melvanta
