#pragma once

#include <string_view>

namespace melvanta {

struct FetchedFile;

// The rows of a run with the command line's further choices (ExtendedRows):
// ID3v2 tags, the UTF-8 list, the record formats. The window's list never
// comes here.

/// The per-file step once the file's tags have been read into `fetched`:
/// converts their texts to the list's encoding, picks them as
/// Choices.Tags asks, writes the row, shows the count and advances
/// FileCounter. `name` is the file's name as the directory gives it,
/// `listFolder` its folder as the list shows it, ending in '/', `path` its
/// listed path's real bytes (a JSON record's path_bytes). The row is one
/// FieldRow with every field filled, written with the listed fields
/// (ListedFields) and handed as it is to a sorted list and the gatherer.
/// Throws IoError when the list cannot be written.
void AddTaggedRow(const FetchedFile& fetched, std::string_view name, std::string_view listFolder,
                  std::string_view path);

} // namespace melvanta
