#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace melvanta::test {
namespace {

// The framework builds this anew for each test, so Counts starts empty and the folders hold only
// what the test writes.
class ListFormat : public ::testing::Test {
protected:
  FakeHost host;
  TempDir out;
  TempDir music;
  // The list goes to a folder other than the one being listed, so it cannot turn up among the
  // entries.
  std::string base = out / "songs";
};

TEST_F(ListFormat, EmptyFolderGivesTheHeaderOnly)
{
  EXPECT_EQ(RunList(base, music.Path(), false), TextHeader("|"));
  EXPECT_EQ(RunList(base, music.Path(), true), HtmlHead() + std::string(HtmlClosing));
  EXPECT_EQ(host.Counts.back(), "0");
}

TEST_F(ListFormat, HeaderBytesAreWindows1251)
{
  // Spelled out once in bytes, so the literals' conversion is checked too.
  std::string expected = "\xCD\xEE\xEC\xE5\xF0\xC8\xEC\xFF \xF4\xE0\xE9\xEB\xE0|\xCF\xEE\xEB\xED\xEE\xE5 \xE8\xEC\xFF|"
                         "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5 \xEF\xE5\xF1\xED\xE8|\xC8\xF1\xEF\xEE\xEB\xED\xE8\xF2\xE5\xEB\xFC|"
                         "\xC0\xEB\xFC\xE1\xEE\xEC|\xC3\xEE\xE4|\xCA\xEE\xEC\xE5\xED\xF2\xE5\xF0\xE8\xE9\r\n";
  EXPECT_EQ(RunList(base, music.Path(), false), expected);
}

TEST_F(ListFormat, RowsWithAndWithoutTrailerInBothFormats)
{
  WriteMp3(music / "a.mp3", Trailer("Title", "Artist", "Album", "2004", "Comment"));
  WriteMp3(music / "b.mp3", std::nullopt);
  std::vector<std::string> tag = {"Title", "Artist", "Album", "2004", "Comment"};
  auto expectedRow = [&](int n, const std::string& name, bool html) {
    std::string path = music / name;
    const std::vector<std::string> cells = name == "a.mp3" ? tag : std::vector<std::string>{};
    return html ? HtmlRow(n, name, path, cells) : TextRow(n, name, path, "|", cells);
  };
  for (bool html : {false, true}) {
    SCOPED_TRACE(html ? "html" : "text");
    std::string expected = html ? HtmlHead() : TextHeader("|");
    int n = 1;
    for (const std::string& name : DirOrder(music.Path()))
      expected += expectedRow(n++, name, html);
    if (html)
      expected += HtmlClosing;
    EXPECT_EQ(RunList(base, music.Path(), html), expected);
  }
  EXPECT_EQ(host.Counts, (std::vector<std::string>{"0", "1", "2", "0", "1", "2"}));
}

TEST_F(ListFormat, SeparatorIsWrittenWholeOrNotAtAll)
{
  WriteMp3(music / "a.mp3", Trailer("T", "A", "L", "", "C"));
  for (std::string sep : {"", " :: ", "\t"}) {
    SCOPED_TRACE("separator '" + sep + "'");
    host.Separator = sep;
    EXPECT_EQ(RunList(base, music.Path(), false),
              TextHeader(sep) + TextRow(1, "a.mp3", music / "a.mp3", sep, {"T", "A", "L", "", "C"}));
  }
}

TEST_F(ListFormat, TagBytesPassThroughAndNamesAreConverted)
{
  // Tag texts are written as stored; a UTF-8 name is converted, a legacy
  // 8-bit name is written as its bytes, a character without a Windows-1251
  // byte becomes '?'.
  std::string cyrillicTitle = "\xCF\xE5\xF1\xED\xFF \xEE \xEB\xE5\xF1\xE5";
  struct Case {
    const char* label;
    std::string fileName;
    std::string listed;
  } cases[] = {
      {"UTF-8 Cyrillic", "Песня.mp3", "\xCF\xE5\xF1\xED\xFF.mp3"},
      {"legacy bytes", "\xCF\xE5\xF1\xED\xFF-legacy.mp3", "\xCF\xE5\xF1\xED\xFF-legacy.mp3"},
      {"not in the code page", "Beyonc\xC3\xA9 \xE2\x99\xAA.mp3", "Beyonc? ?.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir folder;
    MakeDir(folder / "Музыка");
    std::string sub = folder / "Музыка";
    WriteMp3(sub + "/" + c.fileName, Trailer(cyrillicTitle, "\xC0", "", "1999", ""));
    std::string listedPath = folder.Path() + "/\xCC\xF3\xE7\xFB\xEA\xE0/" + c.listed;
    EXPECT_EQ(RunList(base, sub, false),
              TextHeader("|") + TextRow(1, c.listed, listedPath, "|", {cyrillicTitle, "\xC0", "", "1999", ""}));
  }
}

TEST_F(ListFormat, HtmlEscapesNamesPathsAndTagsButTextDoesNot)
{
  MakeDir(music / "R&B");
  std::string folder = music / "R&B";
  WriteMp3(folder + "/<b>\"x\".mp3", Trailer("<script>alert(1)</script>", "A&B", "1 > 0", "", "\"q\""));
  std::string escapedPath = music.Path() + "/R&amp;B/&lt;b&gt;&quot;x&quot;.mp3";
  EXPECT_EQ(RunList(base, folder, true),
            HtmlHead() +
                HtmlRow(1, "&lt;b&gt;&quot;x&quot;.mp3", escapedPath,
                        {"&lt;script&gt;alert(1)&lt;/script&gt;", "A&amp;B", "1 &gt; 0", "", "&quot;q&quot;"}) +
                std::string(HtmlClosing));
  EXPECT_EQ(RunList(base, folder, false),
            TextHeader("|") + TextRow(1, "<b>\"x\".mp3", folder + "/<b>\"x\".mp3", "|",
                                      {"<script>alert(1)</script>", "A&B", "1 > 0", "", "\"q\""}));
}

TEST_F(ListFormat, ShortFilesHaveNoTrailer)
{
  struct Case {
    const char* label;
    std::string bytes;
    bool tagged;
  } cases[] = {
      {"empty", "", false},
      {"3 bytes TAG", "TAG", false},
      {"127 bytes from TAG", Trailer("x").substr(0, 127), false},
      {"exactly a trailer", Trailer("Only"), true},
      {"129 bytes", "\x01" + Trailer("Plus"), true},
      {"lower-case identifier", "\x01" + [] { auto t = Trailer("no"); t.replace(0, 3, "tag"); return t; }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir folder;
    WriteFile(folder / "f.mp3", c.bytes);
    std::string list = RunList(base, folder.Path(), false);
    std::string head = TextHeader("|") + "1) f.mp3|" + (folder / "f.mp3");
    std::string title = c.bytes.size() > 128 ? "Plus" : "Only";
    EXPECT_EQ(list, head + (c.tagged ? "|" + title + "||||" : "") + "\r\n");
  }
}

TEST_F(ListFormat, ExtensionIsAlwaysAppendedAndAnOldListReplaced)
{
  WriteFile(out / "songs.txt.txt", std::string(5000, 'z'));
  ChooseTextFormat();
  CreateList(out / "songs.txt", music.Path(), host.Choices);
  EXPECT_EQ(ReadFile(out / "songs.txt.txt"), TextHeader("|"));
  ChooseHtmlFormat();
  CreateList(out / "songs.txt", music.Path(), host.Choices);
  EXPECT_EQ(ReadFile(out / "songs.txt.html"), HtmlHead() + std::string(HtmlClosing));
}

} // namespace
} // namespace melvanta::test
