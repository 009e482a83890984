#pragma once

#include <string>
#include <string_view>

namespace melvanta {

/// Appends a name or path to `out` in Windows-1251. Valid UTF-8 is
/// converted, each character that Windows-1251 lacks becoming '?'; bytes that
/// are not valid UTF-8 are a legacy 8-bit name and are appended unchanged.
void AppendCp1251(std::string& out, std::string_view bytes);

/// Appends `path` with `appendName` converting each of its names on its own,
/// so that one legacy folder name leaves the names around it converted.
void AppendPathByName(std::string& out, std::string_view path, void (*appendName)(std::string&, std::string_view));

inline std::string ToCp1251(std::string_view bytes)
{
  std::string out;
  AppendCp1251(out, bytes);
  return out;
}

/// Decodes one UTF-8 sequence at bytes[i] into `codePoint`; returns its
/// length, 0 when it is not valid UTF-8 (overlong forms, surrogates and
/// values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view bytes, std::size_t i, char32_t& codePoint);

/// Whether `bytes` is valid UTF-8: no overlong forms, no surrogates, nothing
/// above U+10FFFF. The one test of it, for names and tag texts alike.
bool IsUtf8(std::string_view bytes);

/// The Unicode character of a Windows-1251 byte; U+FFFD for 0x98, which has
/// none.
char32_t CodePointFromCp1251(unsigned char byte);

/// The Windows-1251 byte for a Unicode code point, or '?' when there is none.
char Cp1251FromCodePoint(char32_t codePoint);

} // namespace melvanta
