#pragma once

#include <string>
#include <string_view>

namespace melvanta {

class ReadOnlyFile;

// The rows of a run with the command line's further choices (ExtendedRows):
// ID3v2 tags, the UTF-8 list, the record formats. The window's list never
// comes here.

/// The per-file step after the file has been opened: reads the tags that
/// Choices.Tags asks for, converts the texts to the list's encoding, and
/// writes the row, shows the count and advances FileCounter. `name` is the
/// file's name as the directory gives it,
/// `listFolder` its folder as the list shows it, ending in '/'. Throws
/// IoError when the list cannot be written.
void AddTaggedRow(ReadOnlyFile& file, std::string_view name, std::string_view listFolder);

/// Called by every run before its list is closed, on every way out; every
/// row has been written at its file's turn, so nothing is left to do.
void FinishTaggedRows();

/// A file or folder name as the list shows it, in Choices.Encoding: in
/// Windows-1251 as AppendCp1251 makes it, or in UTF-8 as AppendUtf8Name does.
void AppendListName(std::string& out, std::string_view name);
/// A path as the list shows it, each of its names converted on its own.
void AppendListPath(std::string& out, std::string_view path);

} // namespace melvanta
