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
/// advances FileCounter. With ID3v2 tags, the row waits for ParseId3v2,
/// which runs on a thread of its own: rows are written, and their counts
/// shown, in the walk's order as their texts come in, at most a window
/// behind the walk. `name` is the file's name as the directory gives it,
/// `listFolder` its folder as the list shows it, ending in '/'. Throws
/// IoError when the list cannot be written.
void AddTaggedRow(ReadOnlyFile& file, std::string_view name, std::string_view listFolder);

/// Writes the rows still waiting for their texts, and ends the thread that
/// reads them, even when a write fails. Every run calls it before its list
/// is closed, on every way out; without waiting rows it does nothing.
void FinishTaggedRows();

/// A file or folder name as the list shows it, in Choices.Encoding: in
/// Windows-1251 as AppendCp1251 makes it, or in UTF-8 as AppendUtf8Name does.
void AppendListName(std::string& out, std::string_view name);
/// A path as the list shows it, each of its names converted on its own.
void AppendListPath(std::string& out, std::string_view path);

} // namespace melvanta
