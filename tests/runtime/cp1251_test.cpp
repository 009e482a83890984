/*
 * Checks ToCp1251 against iconv, one character at a time, and against a table of names and paths
 * with known results. The sweep encodes a code point with Utf8, converts it by both routes and
 * compares the strings. The table covers whole texts, a character beyond the BMP, and input that
 * is not valid UTF-8, which must come back unchanged.
 */
#include "runtime/cp1251.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <string>

namespace melvanta {
namespace {

// Has no four-byte form, so cp must not exceed 0xFFFF. U+0416 takes the two-byte branch: 0xC0 |
// 0x10 = 0xD0, then 0x80 | 0x16 = 0x96.
std::string Utf8(char32_t cp)
{
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// glibc's own table is the reference: every character of the Basic
// Multilingual Plane converts to its byte, or to '?' where iconv has none.
TEST(Cp1251, AgreesWithIconvOverTheWholeBmp)
{
  iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int mismatches = 0;
  for (char32_t cp = 1; cp <= 0xFFFF; ++cp) {
    // Surrogates have no valid UTF-8 form to convert.
    if (cp >= 0xD800 && cp <= 0xDFFF)
      continue;
    std::string in = Utf8(cp);
    char out[8];
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out;
    size_t outLeft = sizeof out;
    // Resets the shared descriptor, so one character's conversion cannot affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    std::string expected = (r == static_cast<size_t>(-1) || outPtr - out != 1) ? "?" : std::string(out, 1);
    std::string actual = ToCp1251(in);
    // Every mismatch is counted, but only the first nine are printed.
    if (actual != expected && ++mismatches < 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": got " << actual << " expected " << expected;
  }
  iconv_close(cd);
  EXPECT_EQ(mismatches, 0);
}

TEST(Cp1251, NamesAndPaths)
{
  struct Case {
    const char* label;
    std::string input;
    std::string expected;
  } cases[] = {
      {"ascii unchanged", "/music/a b.mp3", "/music/a b.mp3"},
      {"cyrillic", "Песня.mp3", "\xCF\xE5\xF1\xED\xFF.mp3"},
      {"yo and numero", "Ёё№", "\xA8\xB8\xB9"},
      {"missing characters become ?", "Café ♪ 日本", "Caf? ? ??"},
      {"outside the BMP is one ?", "a\xF0\x9F\x8E\xB5z", "a?z"},
      {"legacy 8-bit name kept", "\xCF\xE5\xF1\xED\xFF.mp3", "\xCF\xE5\xF1\xED\xFF.mp3"},
      {"one bad byte keeps the whole text", "Песня\xFF", "Песня\xFF"},
      {"overlong form is not UTF-8", "\xC0\xAF", "\xC0\xAF"},
      {"encoded surrogate is not UTF-8", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"truncated sequence", "ab\xD0", "ab\xD0"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ToCp1251(c.input), c.expected);
  }
}

} // namespace
} // namespace melvanta
