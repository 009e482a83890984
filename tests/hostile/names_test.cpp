#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace melvanta::test {
namespace {

std::string Repeat(std::string_view piece, int times)
{
  std::string s;
  for (int i = 0; i < times; ++i)
    s += piece;
  return s;
}

// Every name goes into the list as its bytes (converted to Windows-1251 when
// it is UTF-8): control characters, separators and markup are not altered
// in a text list, so a newline in a name breaks the row's line. HTML escapes
// & < > " only. `<`, `&` and `"` in names and folders are already covered by
// the list format tests.
TEST(HostileNames, FileAndFolderNamesAsTheListHoldsThem)
{
  const std::string emoji = "\xF0\x9F\x8E\xB5"; // U+1F3B5, outside the BMP
  struct Case {
    const char* label;
    std::string folder; // a subfolder holding the file, walked; "" for none
    std::string name;
    std::string listedFolder; // Windows-1251 bytes in the list
    std::string listedName;
  } cases[] = {
      {"newline", "", "line\nfeed.mp3", "", "line\nfeed.mp3"},
      {"carriage return", "", "carriage\rreturn.mp3", "", "carriage\rreturn.mp3"},
      {"CR LF, the list's own line end", "", "a\r\nb.mp3", "", "a\r\nb.mp3"},
      {"tab", "", "tab\there.mp3", "", "tab\there.mp3"},
      {"the separator", "", "pipe|in|name.mp3", "", "pipe|in|name.mp3"},
      {"leading dash", "", "-rf.mp3", "", "-rf.mp3"},
      {"option-like", "", "--help.mp3", "", "--help.mp3"},
      {"printf directives", "", "%s%n%d.mp3", "", "%s%n%d.mp3"},
      {"terminal escape", "", "\x1B[31mred.mp3", "", "\x1B[31mred.mp3"},
      {"wildcard characters", "", "[a-z]*?.mp3", "", "[a-z]*?.mp3"},
      {"backslash", "", "back\\slash.mp3", "", "back\\slash.mp3"},
      {"the extension alone", "", ".mp3", "", ".mp3"},
      {"255 bytes of ASCII", "", std::string(251, 'a') + ".mp3", "", std::string(251, 'a') + ".mp3"},
      {"255 bytes of UTF-8 Cyrillic", "", Repeat("я", 125) + "b.mp3", "", std::string(125, '\xFF') + "b.mp3"},
      {"255 bytes, not UTF-8", "", std::string(251, '\xFF') + ".mp3", "", std::string(251, '\xFF') + ".mp3"},
      {"255 bytes outside Windows-1251", "", Repeat(emoji, 62) + "abc.mp3", "", std::string(62, '?') + "abc.mp3"},
      {"invisible characters", "", "\xEF\xBB\xBFzero\xE2\x80\x8Bwidth.mp3", "", "?zero?width.mp3"},
      {"folder with a newline", "new\nline", "a.mp3", "new\nline", "a.mp3"},
      {"folder named -", "-", "a.mp3", "-", "a.mp3"},
      {"folder named like the separator", "|", "a.mp3", "|", "a.mp3"},
      {"folder of 255 bytes", std::string(255, 'd'), "a.mp3", std::string(255, 'd'), "a.mp3"},
      // Folder and name are converted each on its own.
      {"legacy folder, UTF-8 name", "\xCF\xE0\xEF\xEA\xE0", "Песня.mp3", "\xCF\xE0\xEF\xEA\xE0",
       "\xCF\xE5\xF1\xED\xFF.mp3"},
      {"UTF-8 folder, name outside the code page", "Папка", "Caf\xC3\xA9.mp3", "\xCF\xE0\xEF\xEA\xE0", "Caf?.mp3"},
      // Each folder on its own too: UTF-8 folders below a legacy one are
      // converted, and so are UTF-8 folders above it.
      {"UTF-8 folders around a legacy one", "Рок/\xCF\xE0\xEF\xEA\xE0/Джаз", "Песня.mp3",
       "\xD0\xEE\xEA/\xCF\xE0\xEF\xEA\xE0/\xC4\xE6\xE0\xE7", "\xCF\xE5\xF1\xED\xFF.mp3"},
  };
  FakeHost host;
  TempDir out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir music;
    std::string folder = c.folder.empty() ? music.Path() : music / c.folder;
    std::string listedFolder = c.folder.empty() ? music.Path() : music / c.listedFolder;
    WriteMp3(folder + "/" + c.name, Trailer("T"));
    host.Subfolders = !c.folder.empty();
    for (bool html : {false, true}) {
      SCOPED_TRACE(html ? "html" : "text");
      EXPECT_EQ(RunList(out / "list", music.Path(), html),
                ListBytes(html, {Row{c.listedName, listedFolder + "/" + c.listedName,
                                     std::vector<std::string>{"T", "", "", "", ""}}}));
    }
  }
}

// The chosen folder's own path is converted name by name as well.
TEST(HostileNames, AChosenFolderBelowALegacyName)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  std::string chosen = music / "\xCF\xE0\xEF\xEA\xE0/Рок";
  WriteMp3(chosen + "/a.mp3", std::nullopt);
  EXPECT_EQ(RunList(out / "list", chosen, false),
            ListBytes(false, {Row{"a.mp3", music / "\xCF\xE0\xEF\xEA\xE0/\xD0\xEE\xEA/a.mp3", std::nullopt}}));
}

TEST(HostileNames, NamesThatOnlyLookLikeMp3AreNotListed)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  for (const char* name : {"song.mp3 ", "song.mp3\n", "song.mp3\r", "song.mp3.part", "song.mp", "song.mp3\xC2\xA0",
                           "song\xEF\xBC\x8Emp3"})
    WriteMp3(music / name, Trailer("x"));
  EXPECT_EQ(RunList(out / "list", music.Path(), false), TextHeader("|"));
}

} // namespace
} // namespace melvanta::test
