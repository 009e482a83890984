#include "runtime/cp1251.h"

#include <array>
#include <cstdint>

namespace melvanta {

namespace {

// Unicode of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in
// order. 0x98 has no character.
constexpr std::array<char16_t, 64> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

} // namespace

std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp)
{
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  std::size_t length;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes unchecked. A sequence cut off by
  // the end of the text counts as invalid.
  if (i + length > s.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The bytes 0xC0 0xAF would give 0x2F, below the 0x80 that a two-byte form must reach, so they
  // are refused here. `cp` has been written by then; callers may use it only when the length is
  // not 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return length;
}


char Cp1251FromCodePoint(char32_t cp)
{
  if (cp < 0x80)
    return static_cast<char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F)
    return static_cast<char>(0xC0 + (cp - 0x0410));
  // U+20AC stands at index 8 and so gives 0x88.
  for (std::size_t k = 0; k < UpperHalf.size(); ++k)
    if (UpperHalf[k] != 0 && UpperHalf[k] == cp)
      return static_cast<char>(0x80 + k);
  return '?';
}

bool IsUtf8(std::string_view bytes)
{
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t n = DecodeUtf8(bytes, i, cp);
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

void AppendCp1251(std::string& out, std::string_view bytes)
{
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
    ++i;
  if (i == bytes.size()) {
    out.append(bytes);
    return;
  }
  // Validate the whole text first: a legacy name goes out as it is.
  if (!IsUtf8(bytes.substr(i))) {
    out.append(bytes);
    return;
  }
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    char32_t cp;
    // The length cannot be 0 here, because the rest from `i` has passed IsUtf8; a 0 would keep
    // this loop from ever advancing.
    i += DecodeUtf8(bytes, i, cp);
    out += Cp1251FromCodePoint(cp);
  }
}

void AppendPathByName(std::string& out, std::string_view path, void (*appendName)(std::string&, std::string_view))
{
  // Splitting before decoding works because the byte of '/' never occurs inside a multi-byte UTF-8
  // character. "a/" yields "a", the slash and then an empty last name.
  for (;;) {
    std::size_t slash = path.find('/');
    appendName(out, path.substr(0, slash));
    if (slash == std::string_view::npos)
      return;
    out += '/';
    path.remove_prefix(slash + 1);
  }
}

char32_t CodePointFromCp1251(unsigned char byte)
{
  if (byte < 0x80)
    return byte;
  if (byte >= 0xC0)
    return 0x0410 + (byte - 0xC0);
  char32_t cp = UpperHalf[byte - 0x80];
  // 0x98 has no character.
  return cp != 0 ? cp : 0xFFFD;
}

} // namespace melvanta
