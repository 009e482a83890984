#pragma once

#include "list/audio_info.h"

#include <cstddef>
#include <cstdint>
#include <span>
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
  std::string_view Tags[3];
  std::size_t TagCount = 0;
  /// The file's full path as the file system has it, when the bytes of its
  /// name or path are not valid UTF-8; else empty.
  std::string_view PathBytes;
};

/// A CSV line ending in CR LF: a field holding a comma, a double quote, CR
/// or LF is quoted, its double quotes doubled; a missing value is empty.
/// `excel` defuses formula cells (AppendCsvCell).
/// With `numberAt`, the number is left out and its place in `out` kept
/// there (a row held for a sorted list), as in the other record writers.
void AppendCsvRecord(std::string& out, const Record& record, bool excel = false, std::size_t* numberAt = nullptr);

/// A JSON object ending in LF, keys n, name, path, title, artist, album,
/// year, comment, tags in that order; a missing value is null. A record
/// with PathBytes has path_bytes, its base64, right after path.
void AppendJsonRecord(std::string& out, const Record& record, std::size_t* numberAt = nullptr);

/// One value of a row of chosen fields (--fields).
struct FieldValue {
  enum class Type : std::uint8_t {
    None,    ///< the file gives no value: null, or an empty cell
    Text,    ///< `Text`, in the list's encoding
    Number,  ///< `Number`, an integer
    Seconds, ///< `Number` milliseconds, written as seconds with 3 decimals
    Clock,   ///< `Number` milliseconds, written to the nearest second as m:ss or h:mm:ss
    Time,    ///< `Number` seconds since 1970, written as ISO 8601 UTC
    Bool,    ///< `Number` 0 or 1
    Tags,    ///< the row's Tags
  };
  Type Kind = Type::None;
  std::string_view Text;
  std::int64_t Number = 0;
};

/// One file's row of chosen fields, indexed by Field.
struct FieldRow {
  FieldValue Values[FieldCount];
  /// false when the length is an estimate.
  bool LengthExact = true;
  std::string_view Tags[3];
  std::size_t TagCount = 0;
  /// As Record's.
  std::string_view PathBytes;

  const FieldValue& operator[](Field field) const noexcept { return Values[static_cast<std::size_t>(field)]; }
  FieldValue& operator[](Field field) noexcept { return Values[static_cast<std::size_t>(field)]; }
};

/// The CSV header line of `fields`, their names, ending in CR LF.
void AppendCsvHeader(std::string& out, std::span<const Field> fields);
/// A CSV line of `fields` in order: numbers as digits, lengths with 3
/// decimals, booleans true or false, the tags joined by ", ".
void AppendCsvFields(std::string& out, const FieldRow& row, std::span<const Field> fields, bool excel,
                     std::size_t* numberAt = nullptr);
/// A JSON object of `fields` in order, keyed by their names, ending in LF:
/// numbers as JSON numbers, booleans, tags as an array, null for no value.
/// length is followed by length_exact (null without a length); path_bytes,
/// when the row has PathBytes, follows path, or name without path, or ends
/// the object without either.
void AppendJsonFields(std::string& out, const FieldRow& row, std::span<const Field> fields,
                      std::size_t* numberAt = nullptr);

/// A value as a cell of a CSV, text or HTML list shows it, booleans as
/// `yes` or `no`; nothing for no value.
void AppendFieldText(std::string& out, const FieldRow& row, Field field, std::string_view yes, std::string_view no);

/// One CSV cell, quoted when it must be; with `excel`, a cell starting with
/// '=', '+', '-', '@', TAB or CR gets a leading "'" first, so that a
/// spreadsheet shows it as text rather than running it as a formula.
void AppendCsvCell(std::string& out, std::string_view text, bool excel);

/// `bytes` in base64 (RFC 4648, with padding).
void AppendBase64(std::string& out, std::string_view bytes);

/// The UTF-8 byte-order mark of --excel.
inline constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

/// A JSON string literal of `utf8`, quotes included: '"', '\' and the
/// control characters escaped, everything else as it is.
void AppendJsonString(std::string& out, std::string_view utf8);

} // namespace melvanta
