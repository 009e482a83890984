#pragma once

#include <cstdint>

namespace melvanta {

// The kinds of list a run writes, as values: what a reader needs to know
// of a run (the encoding its texts are read into) without the run itself.

/// Which tags fill a row's tag cells.
enum class TagChoice : std::uint8_t {
  V1,   ///< the ID3v1 trailer (the window's and the default)
  V2,   ///< the ID3v2 tag at the start of the file
  Best, ///< field by field, ID3v2 where it has text, else ID3v1
};
/// The character set of the list's titles, names, paths and tag texts.
enum class ListEncoding : std::uint8_t { Cp1251, Utf8 };
/// How the bytes of an ID3v1 trailer are read when they are converted.
/// Auto guesses each text's code page, and that of ID3v2 texts declared
/// ISO-8859-1 and of names that are not UTF-8 (AppendUtf8FromGuessed).
enum class V1Charset : std::uint8_t { Cp1251, Latin1, Auto };
/// The formats of one record per file; None is text or HTML, as HtmlMode
/// says. Report is one HTML page written at the end from the rows gathered.
enum class RecordFormat : std::uint8_t { None, Csv, Jsonl, Report };

} // namespace melvanta
