#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace melvanta {
namespace {

std::string Utf8(char32_t cp)
{
  std::string out;
  AppendUtf8(out, cp);
  return out;
}

TEST(TextEncoding, Windows1251TableAgreesWithTheWayBack)
{
  // Every byte but 0x98 is a character that converts back to the byte.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char32_t cp = CodePointFromCp1251(static_cast<unsigned char>(byte));
    if (byte == 0x98) {
      EXPECT_EQ(cp, U'\uFFFD');
      continue;
    }
    EXPECT_EQ(static_cast<unsigned char>(Cp1251FromCodePoint(cp)), byte);
  }
  EXPECT_EQ(CodePointFromCp1251(0xC0), U'А');
  EXPECT_EQ(CodePointFromCp1251(0xFF), U'я');
  EXPECT_EQ(CodePointFromCp1251(0xA8), U'Ё');
  EXPECT_EQ(CodePointFromCp1251(0x88), U'€');
}

TEST(TextEncoding, Utf8OfEveryLength)
{
  EXPECT_EQ(Utf8(U'A'), "A");
  EXPECT_EQ(Utf8(U'é'), "é");
  EXPECT_EQ(Utf8(U'ж'), "ж");
  EXPECT_EQ(Utf8(U'€'), "€");
  EXPECT_EQ(Utf8(U'\U0001F3B5'), "\xF0\x9F\x8E\xB5");
  // What is no character becomes the replacement character.
  EXPECT_EQ(Utf8(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8(0x110000), "\xEF\xBF\xBD");
}

TEST(TextEncoding, ValidUtf8)
{
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_TRUE(IsUtf8("plain"));
  EXPECT_TRUE(IsUtf8("Песня 日本 \xF0\x9F\x8E\xB5"));
  EXPECT_FALSE(IsUtf8("\xCF\xE5\xF1\xED\xFF"));   // Windows-1251
  EXPECT_FALSE(IsUtf8("\xC0\xAF"));               // overlong '/'
  EXPECT_FALSE(IsUtf8("\xED\xA0\x80"));           // a surrogate
  EXPECT_FALSE(IsUtf8("\xF4\x90\x80\x80"));       // above U+10FFFF
  EXPECT_FALSE(IsUtf8("\xD0"));                   // cut short
  EXPECT_FALSE(IsUtf8(std::string("a\xE2\x82", 3)));
}

TEST(TextEncoding, NamesForTheUtf8List)
{
  std::string out;
  AppendUtf8Name(out, "Песня.mp3");
  EXPECT_EQ(out, "Песня.mp3") << "valid UTF-8 is kept";
  out.clear();
  AppendUtf8Name(out, "\xCF\xE5\xF1\xED\xFF.mp3");
  EXPECT_EQ(out, "Песня.mp3") << "anything else is read as Windows-1251";
  out.clear();
  AppendUtf8Name(out, "x\x98y");
  EXPECT_EQ(out, "x\xEF\xBF\xBDy") << "0x98 is no character";

  // Each name of a path on its own: a legacy folder leaves the rest as it is.
  out.clear();
  AppendUtf8Path(out, "/music/\xC0\xF0\xE8\xFF/Штиль/a\xFF.mp3");
  EXPECT_EQ(out, "/music/Ария/Штиль/aя.mp3");
  out.clear();
  AppendUtf8Path(out, "//x/");
  EXPECT_EQ(out, "//x/");
}

TEST(TextEncoding, Latin1)
{
  std::string out;
  AppendUtf8FromLatin1(out, "Caf\xE9 \xA9 \xFF");
  EXPECT_EQ(out, "Café © ÿ");
  out.clear();
  // Windows-1251 holds the copyright sign and the guillemets, not é or ÿ.
  AppendCp1251FromLatin1(out, "Caf\xE9 \xA9\xAB\xBB \xFF");
  EXPECT_EQ(out, "Caf? \xA9\xAB\xBB ?");
  out.clear();
  AppendUtf8FromCp1251(out, "\xD8\xF2\xE8\xEB\xFC \xB9");
  EXPECT_EQ(out, "Штиль №");
}

} // namespace
} // namespace melvanta

namespace melvanta {
namespace {

// `utf8` in `charset`, as an old tagger or file system wrote it.
std::string Encoded(const char* charset, const std::string& utf8)
{
  iconv_t cd = iconv_open(charset, "UTF-8");
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t result = iconv(cd, &in, &inLeft, &to, &toLeft);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<std::size_t>(-1)) << utf8 << " in " << charset;
  out.resize(out.size() - toLeft);
  return out;
}

std::string Guessed(const std::string& bytes)
{
  std::string out;
  AppendUtf8FromGuessed(out, bytes);
  return out;
}

// Short titles and names as real tags and folders hold them. uchardet
// 0.0.7 alone names the Arabic ISO-8859-6 for "Кино" in Windows-1251,
// Windows-1252 for "ДДТ" and ISO-8859-2 for "Café del Mar".
TEST(GuessedCharset, ShortTitlesReadRight)
{
  const char* cyrillic[] = {"Ария", "Кино", "ДДТ", "Ёлка", "Сплин", "Любэ", "ЧАЙФ", "Би-2", "Группа крови",
                            "Ляпис Трубецкой", "Звезда по имени Солнце", "Агата Кристи", "Мумий Тролль",
                            "Эх, дороги", "Чиж & Co", "Я свободен", "Ночные снайперы", "Ю-Питер"};
  const char* western[] = {"Björk", "Sigur Rós", "Mötley Crüe", "Déjà vu", "Café del Mar", "Amélie", "Françoise Hardy",
                           "Motörhead", "Blue Öyster Cult", "Édith Piaf", "Señorita", "Für Elise", "Ça plane pour moi",
                           "Hüsker Dü", "Mañana", "Queensrÿche", "L'Été indien", "Die Ärzte", "Jóga", "Måneskin",
                           "Naïve", "été"};
  for (const char* title : cyrillic) {
    SCOPED_TRACE(title);
    EXPECT_EQ(Guessed(Encoded("WINDOWS-1251", title)), title);
  }
  for (const char* title : western) {
    SCOPED_TRACE(title);
    EXPECT_EQ(Guessed(Encoded("ISO-8859-1", title)), title);
  }
  // KOI8-R, where a capital follows a small letter when read as
  // Windows-1251, when uchardet names it.
  for (const char* title : {"Группа крови", "Ляпис Трубецкой", "Звезда по имени Солнце"}) {
    SCOPED_TRACE(title);
    EXPECT_EQ(Guessed(Encoded("KOI8-R", title)), title);
  }
}

TEST(GuessedCharset, Utf8AsciiAndWindows1251Lists)
{
  EXPECT_EQ(Guessed("Plain ASCII"), "Plain ASCII");
  EXPECT_EQ(Guessed("Уже UTF-8 ♫"), "Уже UTF-8 ♫");
  EXPECT_EQ(Guessed(""), "");
  std::string list;
  AppendCp1251FromGuessed(list, Encoded("ISO-8859-1", "Björk"));
  EXPECT_EQ(list, "Bj?rk");
  list.clear();
  AppendCp1251FromGuessed(list, Encoded("WINDOWS-1251", "Ария"));
  EXPECT_EQ(list, "\xC0\xF0\xE8\xFF");
}

} // namespace
} // namespace melvanta
