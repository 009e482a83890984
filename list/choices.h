#pragma once

#include "formats/id3v2_header.h"
#include "list/audio_info.h"
#include "list/fields.h"
#include "list/list_formats.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace melvanta {

/// What a sorted list holds in memory by default (RowChoices::SortMemory).
inline constexpr std::size_t DefaultSortMemory = 48 * 1024 * 1024;

/// What a run's rows are. The defaults are the window's list, made by the
/// run's first path; any other choice takes the second (ExtendedRows).
struct RowChoices {
  TagChoice Tags = TagChoice::V1;
  ListEncoding Encoding = ListEncoding::Cp1251;
  V1Charset TrailerCharset = V1Charset::Cp1251;
  RecordFormat Records = RecordFormat::None;
  /// The columns in order; empty for the default columns (ListedFields).
  std::vector<Field> Fields;
  /// The extensions of the files listed, in lower case, without the
  /// period; empty for "mp3" alone.
  std::vector<std::string> Types;
  /// CSV for spreadsheets: a byte-order mark and formula cells defused.
  bool Excel = false;
  /// --sort: the rows in the order of these fields; empty for the walk's.
  std::vector<SortField> Sort;
  /// The bytes of rows a sorted list holds in memory before it writes them
  /// to a temporary file.
  std::size_t SortMemory = DefaultSortMemory;
  /// Paths below the chosen folder, without it.
  bool Relative = false;
  /// Fields read for the host's RowGatherer (totals, a report) beyond the
  /// listed ones.
  FieldSet Gathered{};
  bool operator==(const RowChoices&) const = default;
};

/// A run's settings, one value: what its rows are, and how its files are
/// read. Each front end sets it once, whole, before the run; the run only
/// reads it.
struct ListChoices : RowChoices {
  /// The ID3v2 parser of runs that list ID3v2 tags; the front ends that
  /// offer none (the window) do not link one.
  Id3v2Parser TagParser = nullptr;
  /// The reader of files that are not MP3, for runs of --types and the
  /// catalogue's fields; the window links none.
  AudioTagReader AudioReader = nullptr;
  /// How many threads fetch files ahead of the walk: 0 lets the program
  /// choose, 1 means none (the walk reads every file itself).
  int Jobs = 0;
};

/// Whether the rows leave the window's path: other tags, another encoding,
/// a record format or any other row choice.
inline bool ExtendedRows(const ListChoices& choices)
{
  return !(static_cast<const RowChoices&>(choices) == RowChoices{});
}

/// The fields a row is written with: Fields, or the default columns (with
/// the tags in JSON Lines).
std::span<const Field> ListedFields(const ListChoices& choices);

/// The fields listed, those a sorted list orders by, and those gathered.
FieldSet ChosenFields(const ListChoices& choices);

/// The walk's mask of Types: "*.mp3", or one "*.ext" per type, separated
/// by ';'.
std::string ChosenMask(const ListChoices& choices);

} // namespace melvanta
