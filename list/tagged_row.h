#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace melvanta {

struct FetchedFile;
struct ListChoices;

// The rows of a run with the command line's further choices (ExtendedRows):
// ID3v2 tags, the UTF-8 list, the record formats. The window's list never
// comes here.

/// The per-file step once the file's tags have been read into `fetched`:
/// converts their texts to the list's encoding, picks them as
/// `choices`' Tags asks, writes the row, shows the count and advances
/// FileCounter. `name` is the file's name as the directory gives it,
/// `listFolder` its folder as the list shows it, ending in '/', `path` its
/// listed path's real bytes (a JSON record's path_bytes). The row is one
/// FieldRow with every field filled, written with the listed fields
/// (ListedFields) and handed as it is to a sorted list and the gatherer.
/// Throws IoError when the list cannot be written.
void AddTaggedRow(const FetchedFile& fetched, std::string_view name, std::string_view listFolder,
                  std::string_view path, const ListChoices& choices);

/// Whether the rows of a run may be made ahead of the walk, by the thread
/// that fetched each file (MakeRecordAhead): a CSV or JSON Lines list
/// written as the walk goes, neither held for sorting nor `gathered`.
bool RecordsAhead(const ListChoices& choices, bool gathered, bool sorted);
/// The record AddTaggedRow writes for `fetched`, but for its number, which
/// alone depends on the walk: `numberAt` is where the number goes in
/// `bytes` (std::string::npos when `n` is not listed). Any thread may make
/// one; each keeps buffers of its own.
void MakeRecordAhead(std::string& bytes, std::size_t& numberAt, const ListChoices& choices, const FetchedFile& fetched,
                     std::string_view name, std::string_view listFolder, std::string_view path);
/// The walk's thread: writes a record made ahead as AddTaggedRow writes one
/// made here, numbered FileCounter, the count shown first, then the record
/// in one write; advances FileCounter. Throws IoError when the list cannot
/// be written.
void AddRecordMadeAhead(std::string_view bytes, std::size_t numberAt);

} // namespace melvanta
