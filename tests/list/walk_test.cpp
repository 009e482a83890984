#include "list/scan_folder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

// The path column of every row, in order.
std::vector<std::string> ListedPaths(const std::string& list)
{
  // Works on text lists only, as the rows are split by TextRows.
  std::vector<std::string> paths;
  for (const ListedRow& row : TextRows(list))
    paths.push_back(row.Path);
  return paths;
}

class Walk : public ::testing::Test {
protected:
  std::string Run() { return RunList(out / "list", music.Path(), false); }
  FakeHost host;
  TempDir out;
  TempDir music;
};

TEST_F(Walk, WhatIsListedAndWhatIsWalked)
{
  WriteMp3(music / "top.mp3", std::nullopt);
  WriteMp3(music / "LOUD.MP3", std::nullopt);
  WriteMp3(music / ".hidden.mp3", std::nullopt);
  WriteMp3(music / "cover.jpg", std::nullopt);
  // A folder despite its name, so it must not become a row.
  MakeDir(music / "folder.mp3");
  // The folder is made read-only only after its file is written, and is made writable again at the
  // end so that its contents can be deleted.
  WriteMp3(music / "ro/in-readonly.mp3", std::nullopt);
  ::chmod((music / "ro").c_str(), 0555);
  WriteMp3(music / ".hid/in-hidden.mp3", std::nullopt);
  WriteMp3(music / "a/b/deep.mp3", std::nullopt);
  // Links to folders are not followed: this one would list deep.mp3 twice, and the loop below
  // would lead back to the top without end. A link to a file is listed.
  MakeLink(music / "a", music / "linked-folder");
  MakeLink(music.Path(), music / "a/loop");
  MakeLink("top.mp3", music / "link-to-file.mp3");

  host.Subfolders = false;
  std::vector<std::string> own = ListedPaths(Run());
  // The directory's order is not fixed, so both sides are compared sorted by bytes.
  std::sort(own.begin(), own.end());
  EXPECT_EQ(own, (std::vector<std::string>{music / ".hidden.mp3", music / "LOUD.MP3", music / "link-to-file.mp3",
                                           music / "top.mp3"}));

  host.Subfolders = true;
  std::vector<std::string> all = ListedPaths(Run());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{music / ".hid/in-hidden.mp3", music / ".hidden.mp3", music / "LOUD.MP3",
                                           music / "a/b/deep.mp3", music / "link-to-file.mp3",
                                           music / "ro/in-readonly.mp3", music / "top.mp3"}));
  ::chmod((music / "ro").c_str(), 0755);
}

TEST_F(Walk, FilesFirstThenSubfoldersDepthFirstNumberedAcross)
{
  for (const char* path : {"1.mp3", "2.mp3", "x/1.mp3", "x/y/1.mp3", "x/y/2.mp3", "x/2.mp3", "z/1.mp3"})
    WriteMp3(music / path, std::nullopt);
  // The expected order follows the directories' own order, unsorted.
  std::vector<std::string> expected;
  // A std::function because the lambda calls itself by name. Each folder is read twice, first for
  // its files and then for its subfolders, as the walk does.
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    for (const std::string& name : DirOrder(folder, ".mp3"))
      expected.push_back(folder + "/" + name);
    // Whatever lacks .mp3 in its name is taken as a folder, which holds for this tree only.
    for (const std::string& name : DirOrder(folder))
      if (name.find(".mp3") == std::string::npos)
        walk(folder + "/" + name);
  };
  walk(music.Path());
  host.Subfolders = true;
  std::string list = Run();
  EXPECT_EQ(ListedPaths(list), expected);
  // The number runs on through the subfolders; restarting it in each folder would never reach 7
  // here.
  EXPECT_NE(list.find("\r\n7) "), std::string::npos);
  EXPECT_EQ(host.Counts.back(), "7");
}

TEST(WalkRoot, TheRootGivesADoubledSeparator)
{
  std::string name = "melvanta-root-test-" + std::to_string(::getpid()) + ".mp3";
  std::string path = "/" + name;
  try {
    WriteMp3(path, std::nullopt);
  } catch (const std::exception&) {
    GTEST_SKIP() << "the root folder is not writable here";
  }
  FakeHost host;
  TempDir out;
  std::string list = RunList(out / "list", "/", false);
  ::unlink(path.c_str());
  EXPECT_NE(list.find(") " + name + "|//" + name + "\r\n"), std::string::npos) << list;
}

// Three files in one folder: events are processed after the second and the
// third, never after the first.
class Stop : public Walk {
protected:
  void SetUp() override
  {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
      WriteMp3(music / name, std::nullopt);
    // Which file comes second depends on the directory, so the expected rows are built from this
    // order and not from the alphabet.
    order = DirOrder(music.Path());
  }
  std::vector<std::string> order;
};

TEST_F(Stop, EndsAfterTheFileBeforeTheCheckAndHtmlIsClosed)
{
  host.StopAtProcessing = 1;
  std::string list = RunList(out / "list", music.Path(), true);
  EXPECT_EQ(list, HtmlHead() + HtmlRow(1, order[0], music / order[0]) + HtmlRow(2, order[1], music / order[1]) +
                      std::string(HtmlClosing));
  EXPECT_EQ(host.Counts.back(), "2");
  EXPECT_EQ(host.Processings, 1);
}

TEST_F(Stop, InsideASubfolderEndsTheEnclosingWalks)
{
  WriteMp3(music / "s1/1.mp3", std::nullopt);
  WriteMp3(music / "s1/2.mp3", std::nullopt);
  WriteMp3(music / "s2/1.mp3", std::nullopt);
  WriteMp3(music / "s2/2.mp3", std::nullopt);
  host.Subfolders = true;
  // Stop once the fifth file (the second of the first subfolder) is listed.
  host.OnProcess = [&](int) {
    // Three files of the top folder and two of whichever subfolder comes first make five.
    if (host.Counts.back() == "5")
      StopRequested = true;
  };
  std::vector<std::string> listed = ListedPaths(Run());
  // Fatal, since the rows at 3 and 4 are read below.
  ASSERT_EQ(listed.size(), 5u);
  std::string firstSub = listed[3].substr(0, listed[3].rfind('/'));
  EXPECT_EQ(listed[4].substr(0, listed[4].rfind('/')), firstSub);
}

TEST_F(Stop, FormatSwitchedDuringARunChangesTheRowsAfterIt)
{
  host.OnProcess = [&](int n) {
    if (n == 1)
      ChooseHtmlFormat();
  };
  std::string list = RunList(out / "list", music.Path(), false);
  EXPECT_EQ(list, TextHeader("|") + TextRow(1, order[0], music / order[0], "|") +
                      TextRow(2, order[1], music / order[1], "|") + HtmlRow(3, order[2], music / order[2]) +
                      std::string(HtmlClosing));

  host.Processings = 0;
  host.OnProcess = [&](int n) {
    if (n == 1)
      ChooseTextFormat();
  };
  list = RunList(out / "list", music.Path(), true);
  // Back to text after HTML: the separator was emptied by the HTML choice,
  // and no closing line is written.
  EXPECT_EQ(list, HtmlHead() + HtmlRow(1, order[0], music / order[0]) + HtmlRow(2, order[1], music / order[1]) +
                      TextRow(3, order[2], music / order[2], ""));
}

TEST_F(Stop, SeparatorTakenAtTheStartAndSubfolderBoxReadLate)
{
  WriteMp3(music / "sub/d.mp3", std::nullopt);
  host.Subfolders = false;
  host.OnProcess = [&](int n) {
    if (n == 1) {
      host.Separator = "#";
      host.Subfolders = true;
    }
  };
  std::string list = Run();
  // The rows after the change still use the separator the run began with.
  EXPECT_EQ(list.find('#'), std::string::npos);
  EXPECT_EQ(ListedPaths(list).size(), 4u) << "the box ticked during the run lets the subfolder be walked";
}

// A FIFO as the subfolder search's first entry: it is passed over as any
// other entry that is not a folder, so the folder after it is not the
// first entry and is walked with events processed and a stop checked
// before and after it.
TEST_F(Walk, AFifoCanBeTheSubfolderSearchsFirstEntry)
{
  ASSERT_EQ(::mkfifo((music / "p9").c_str(), 0644), 0);
  for (const char* path : {"a.mp3", "b.mp3", "d2/c.mp3", "d2/d.mp3"})
    WriteMp3(music / path, std::nullopt);
  // Fixes the order in which entries are given, which a real directory would not, so that the FIFO
  // comes first and the traces can be exact.
  OrderedFolderReader reader({"p9", "d2", ".", "..", "a.mp3", "b.mp3", "c.mp3", "d.mp3"});
  host.Reader = &reader;
  host.Subfolders = true;
  struct Case {
    // Which processing requests the stop; with 0 the run goes to its end.
    int stopAt;
    // Numbers are the counts shown and P is one processing of events. With stopAt 3 the third P
    // comes after row 4, the last file, so nothing is left to cut.
    const char* trace;
    std::size_t rows;
  } cases[] = {
      {0, "0 1 2 P P 3 4 P P", 4},
      {1, "0 1 2 P", 2},
      {2, "0 1 2 P P", 2}, // before d2, not inside it
      {3, "0 1 2 P P 3 4 P P", 4},
      {4, "0 1 2 P P 3 4 P P", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    host.StopAtProcessing = c.stopAt;
    StopRequested = false;
    host.Processings = 0;
    host.Trace.clear();
    std::vector<std::string> listed = ListedPaths(Run());
    EXPECT_EQ(host.Trace, c.trace);
    std::vector<std::string> all = {music / "a.mp3", music / "b.mp3", music / "d2/c.mp3", music / "d2/d.mp3"};
    // The order is fixed, so a stopped run must list exactly the first rows of the full list.
    all.resize(c.rows);
    EXPECT_EQ(listed, all);
  }
}

} // namespace
} // namespace melvanta::test
