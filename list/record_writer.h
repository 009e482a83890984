#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace melvanta {

// The record formats: CSV (RFC 4180) and JSON Lines, one record per file.
// A record is built whole in memory and written with one write, so the list
// file only ever holds whole records.

/// The header line of a CSV list.
inline constexpr std::string_view CsvHeader = "n,name,path,title,artist,album,year,comment\r\n";

/// One file's record. Texts are in the list's encoding (always UTF-8 in JSON
/// Lines); an empty tag text is a field the file gave no value for.
struct Record {
  std::int32_t Number = 0;
  std::string_view Name;
  std::string_view Path;
  std::string_view Title;
  std::string_view Artist;
  std::string_view Album;
  std::string_view Year;
  std::string_view Comment;
  /// The tags found and read, in order of preference ("ID3v2.4", "ID3v1").
  std::string_view Tags[2];
  std::size_t TagCount = 0;
};

/// A CSV line ending in CR LF: a field holding a comma, a double quote, CR
/// or LF is quoted, its double quotes doubled; a missing value is empty.
void AppendCsvRecord(std::string& out, const Record& record);

/// A JSON object ending in LF, keys n, name, path, title, artist, album,
/// year, comment, tags in that order; a missing value is null.
void AppendJsonRecord(std::string& out, const Record& record);

/// A JSON string literal of `utf8`, quotes included: '"', '\' and the
/// control characters escaped, everything else as it is.
void AppendJsonString(std::string& out, std::string_view utf8);

} // namespace melvanta
