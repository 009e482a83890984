#pragma once

#include "list/field_row.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace melvanta {

// The record formats: CSV (RFC 4180) and JSON Lines, one record per file,
// each a FieldRow.
// A record is built whole in memory and written with one write, so the list
// file only ever holds whole records.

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
