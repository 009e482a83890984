#pragma once

#include "runtime/cp1251.h"

#include <string>
#include <string_view>

namespace melvanta {

// The conversions of the UTF-8 list and of tag texts. Every function appends
// to `out`; what it appends in UTF-8 is always valid UTF-8.

/// A code point as UTF-8; a surrogate or a value above U+10FFFF becomes
/// U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

/// Windows-1251 bytes as UTF-8.
void AppendUtf8FromCp1251(std::string& out, std::string_view bytes);
/// ISO-8859-1 bytes as UTF-8.
void AppendUtf8FromLatin1(std::string& out, std::string_view bytes);
/// ISO-8859-1 bytes as Windows-1251, '?' for each character it lacks.
void AppendCp1251FromLatin1(std::string& out, std::string_view bytes);

/// 8-bit text of a code page it does not name (an ID3v1 text, an ID3v2
/// text declared ISO-8859-1, a name that is not UTF-8) as UTF-8, the code
/// page guessed for this text alone: valid UTF-8 as it is; else, among
/// Windows-1251, Windows-1252 (ISO-8859-1 with the letters it adds) and
/// the common 8-bit set uchardet names for the bytes, the one whose words
/// read most like words (one script a word, mostly plain letters in a
/// Latin word, no capital after a small letter, no stray symbols); on a tie
/// the one uchardet names of the first two, else Windows-1251. uchardet
/// alone is unsure of texts of a few words.
void AppendUtf8FromGuessed(std::string& out, std::string_view bytes);
/// The same in Windows-1251, '?' for each character it lacks.
void AppendCp1251FromGuessed(std::string& out, std::string_view bytes);

/// A name for a UTF-8 list: valid UTF-8 as it is, anything else read as
/// Windows-1251 (a collection copied from the platform the format comes
/// from).
void AppendUtf8Name(std::string& out, std::string_view bytes);
/// A path for a UTF-8 list, each of its names converted on its own.
void AppendUtf8Path(std::string& out, std::string_view path);

} // namespace melvanta
