/*
 * Appends converted text to the caller's string, which keeps what it already holds. The
 * single-byte converters go through code points, and those producing UTF-8 share one encoder.
 */
#include "runtime/text_encoding.h"

#include "runtime/cp1251.h"

namespace melvanta {

void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD replaces them.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    cp = 0xFFFD;
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  // U+0416 gives D0 from the two-byte branch, then 96 here.
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

void AppendUtf8FromCp1251(std::string& out, std::string_view bytes)
{
  for (char c : bytes)
    AppendUtf8(out, CodePointFromCp1251(static_cast<unsigned char>(c)));
}

void AppendUtf8FromLatin1(std::string& out, std::string_view bytes)
{
  // Without the unsigned cast, bytes from 0x80 up would turn negative where char is signed and
  // come out as U+FFFD.
  for (char c : bytes)
    AppendUtf8(out, static_cast<unsigned char>(c));
}

void AppendCp1251FromLatin1(std::string& out, std::string_view bytes)
{
  for (char c : bytes)
    out += Cp1251FromCodePoint(static_cast<unsigned char>(c));
}

void AppendUtf8Name(std::string& out, std::string_view bytes)
{
  if (IsUtf8(bytes))
    out.append(bytes);
  else
    AppendUtf8FromCp1251(out, bytes);
}

void AppendUtf8Path(std::string& out, std::string_view path) { AppendPathByName(out, path, AppendUtf8Name); }

} // namespace melvanta
