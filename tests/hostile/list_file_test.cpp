#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace melvanta::test {
namespace {

// A list file on /dev/full (through a link, so that root fails too) fails
// wherever its bytes first reach the system: at the close when everything
// fitted in the buffer, in the middle of the walk, or at the header when
// one write is larger than the buffer. Whatever the place, the error is
// "Disk full", every descriptor is released, and the count shows where the
// run ended. (A small text list is covered by the failure tests.)
TEST(HostileListFile, DiskFullWhereverTheBytesFirstReachTheDisk)
{
  struct Case {
    const char* label;
    bool html;
    int files;
    std::string separator;
    bool walkEnds; // the walk ends before its last file
    bool started;  // the header was written and the count shown
  } cases[] = {
      {"empty folder, text: at the close", false, 0, "|", false, true},
      {"empty folder, HTML: at the close", true, 0, "", false, true},
      {"1000 files: when the buffer first fills", false, 1000, "|", true, true},
      {"separator longer than the buffer: at the header", false, 3, std::string(100000, '='), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeHost host;
    TempDir out;
    TempDir music;
    for (int i = 0; i < c.files; ++i)
      WriteFile(music / ("song-with-a-long-name-for-a-full-buffer-" + std::to_string(i) + ".mp3"), "");
    MakeLink("/dev/full", out / "full.txt");
    MakeLink("/dev/full", out / "full.html");
    host.Separator = c.separator;
    int before = OpenDescriptors();
    EXPECT_EQ(RunCatching(out / "full", music.Path(), c.html), "Disk full");
    EXPECT_EQ(OpenDescriptors(), before);
    if (!c.started) {
      EXPECT_TRUE(host.Counts.empty());
    } else if (c.walkEnds) {
      int shown = std::stoi(host.Counts.back());
      EXPECT_GT(shown, 0);
      EXPECT_LT(shown, c.files);
    } else {
      EXPECT_EQ(host.Counts.back(), std::to_string(c.files));
    }
  }
}

TEST(HostileListFile, NamesThatCannotBeCreated)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  WriteFile(out / "plain", "x");
  MakeLink("loop.txt", out / "loop.txt");
  MakeLink("loop.html", out / "loop.html");
  struct Case {
    const char* label;
    std::string base;
    std::string message;
  } cases[] = {
      // Missing folder and the name of a folder are covered by the failure tests.
      {"a file used as a folder", out / "plain/list", "Invalid filename"},
      {"a name longer than NAME_MAX", out / std::string(NAME_MAX, 'n'), "Invalid filename"},
      {"a path longer than PATH_MAX", out / std::string(PATH_MAX, 'p'), "Invalid filename"},
      // ELOOP has no text of its own in the list file's table.
      {"a link to itself", out / "loop", "I/O error 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool html : {false, true}) {
      SCOPED_TRACE(html ? "html" : "text");
      EXPECT_EQ(RunCatching(c.base, music.Path(), html), c.message);
      EXPECT_TRUE(host.Counts.empty()) << "the run never started";
    }
  }
}

// The list may be written into the folder it lists: its name always ends in
// .txt or .html, so it never matches *.mp3 itself, not even when the chosen
// name ends in .mp3. A link named *.mp3 to the list is listed like any
// file: it is opened while the list is still empty on disk (the rows wait in
// the buffer), so it has no trailer.
TEST(HostileListFile, TheListInsideTheFolderItLists)
{
  struct Case {
    const char* label;
    std::string base;      // relative to the walked folder
    std::string linkToList; // a link in the walked folder, "" for none
  } cases[] = {
      {"list in the walked folder", "list", ""},
      {"list named like an MP3 file", "songs.mp3", ""},
      {"list in a walked subfolder", "sub/list.mp3", ""},
      {"an MP3-named link to the list", "list", "the-list.mp3"},
  };
  FakeHost host;
  host.Subfolders = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool html : {false, true}) {
      SCOPED_TRACE(html ? "html" : "text");
      TempDir music;
      WriteMp3(music / "a.mp3", Trailer("A"));
      MakeDir(music / "sub");
      std::string base = music / c.base;
      if (!c.linkToList.empty())
        MakeLink(base + (html ? ".html" : ".txt"), music / c.linkToList);
      std::vector<Row> rows;
      for (const std::string& name : DirOrder(music.Path(), ".mp3"))
        rows.push_back(Row{name, music / name,
                           name == "a.mp3" ? std::optional(std::vector<std::string>{"A", "", "", "", ""})
                                           : std::nullopt});
      EXPECT_EQ(RunList(base, music.Path(), html), ListBytes(html, rows));
    }
  }
}

} // namespace
} // namespace melvanta::test
