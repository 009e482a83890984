#include "list/scan_folder.h"
#include "list/walker.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

// Three tagged files; at the first processing of events (after the second
// file, whichever the directory gives first) the third file is changed. The
// directory has already handed its few entries to the search at that point,
// so the changed entry is still returned and opened. The walk reads each
// file itself here: a file fetched ahead shows what it held when fetched.
TEST(ChangedUnderTheWalk, TheFileAfterTheSecondChangesBeforeItIsOpened)
{
  using Change = std::function<void(const std::string& path)>;
  auto truncateTo = [](off_t size) { return [size](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), size), 0); }; };
  auto replaceBy = [](std::function<void(const std::string&)> make) {
    return [make](const std::string& p) {
      ASSERT_EQ(::unlink(p.c_str()), 0);
      make(p);
    };
  };
  struct Case {
    const char* label;
    Change change;
    std::optional<std::vector<std::string>> third; // the third row's tag when it is listed
    std::string reason;                             // the error's system text when the run ends
  } cases[] = {
      {"deleted", [](const std::string& p) { ::unlink(p.c_str()); }, std::nullopt, "No such file or directory"},
      {"shrunk to 127 bytes", truncateTo(127), std::nullopt, ""},
      {"emptied", truncateTo(0), std::nullopt, ""},
      {"grown by a byte", [](const std::string& p) { WriteFile(p, ReadFile(p) + "z"); }, std::nullopt, ""},
      {"given a new trailer", [](const std::string& p) { WriteMp3(p, Trailer("New")); },
       std::vector<std::string>{"New", "", "", "", ""}, ""},
      {"replaced by a folder", replaceBy([](const std::string& p) { MakeDir(p); }), std::nullopt, ""},
      {"replaced by a FIFO", replaceBy([](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }),
       std::nullopt, ""},
      {"replaced by a socket", replaceBy([](const std::string& p) { MakeSocket(p); }), std::nullopt,
       "No such device or address"},
      {"replaced by a dangling link", replaceBy([](const std::string& p) { MakeLink("gone", p); }), std::nullopt,
       "No such file or directory"},
      {"replaced by a link to itself", replaceBy([](const std::string& p) { MakeLink(p, p); }), std::nullopt,
       "Too many levels of symbolic links"},
  };
  FakeHost host;
  host.Choices.Jobs = 1;
  TempDir out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool html : {false, true}) {
      SCOPED_TRACE(html ? "html" : "text");
      TempDir music;
      for (const char* name : {"1.mp3", "2.mp3", "3.mp3"})
        WriteMp3(music / name, Trailer(name));
      std::vector<std::string> order = DirOrder(music.Path());
      std::string third = music / order[2];
      host.Processings = 0;
      host.OnProcess = [&](int n) {
        if (n == 1)
          c.change(third);
      };
      int before = OpenDescriptors();
      std::vector<Row> rows;
      for (int i = 0; i < 2; ++i)
        rows.push_back(Row{order[i], music / order[i], std::vector<std::string>{order[i], "", "", "", ""}});
      std::string error;
      if (c.reason.empty())
        rows.push_back(Row{order[2], third, c.third});
      else
        error = "Cannot open file \"" + third + "\". " + c.reason;
      EXPECT_EQ(RunCatching(out / "list", music.Path(), html, host.Choices), error);
      EXPECT_EQ(ReadFile(ListFileName(out / "list", host.Choices.Records)), ListBytes(html, rows, error.empty()));
      EXPECT_EQ(OpenDescriptors(), before);
    }
  }
}

// A folder that cannot be searched gives nothing and no message; one that
// vanishes after the search that found it is treated the same way.
TEST(ChangedUnderTheWalk, ASubfolderRemovedBeforeItsTurnIsPassedOver)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  WriteMp3(music / "s1/a.mp3", std::nullopt);
  WriteMp3(music / "s2/b.mp3", std::nullopt);
  std::vector<std::string> order = DirOrder(music.Path());
  std::string first = order[0], second = order[1];
  host.Subfolders = true;
  // Events are processed before every subfolder that is not the search's
  // first entry, so the second folder is gone before its walk.
  host.OnProcess = [&](int) {
    if (host.Counts.back() == "1")
      std::filesystem::remove_all(music / second);
  };
  std::string firstFile = first == "s1" ? "a.mp3" : "b.mp3";
  EXPECT_EQ(RunCatching(out / "list", music.Path(), false), "");
  EXPECT_EQ(ReadFile(out / "list.txt"), ListBytes(false, {Row{firstFile, music / first + "/" + firstFile, std::nullopt}}));
  EXPECT_EQ(host.Counts.back(), "1");
}

// A folder above the one being walked is renamed away and a link to
// somewhere else put in its place. The walk holds its folders open and looks
// nothing up by path below the chosen folder, so it goes on in the real
// tree: every real file listed, under the path it was found by, and nothing
// from the link's target.
TEST(ChangedUnderTheWalk, AnAncestorSwappedForALinkDoesNotRedirectTheWalk)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  TempDir elsewhere;
  for (const char* path : {"a/b/c/1.mp3", "a/b/c/2.mp3", "a/b/c/3.mp3", "a/b/c/d/4.mp3", "a/b/e/5.mp3"})
    WriteMp3(music / path, std::nullopt);
  for (const char* path : {"a/b/c/1.mp3", "a/b/c/2.mp3", "a/b/c/3.mp3", "a/b/c/d/4.mp3", "a/b/e/5.mp3",
                           "a/b/c/secret.mp3", "a/b/c/d/secret.mp3", "a/b/e/secret.mp3"})
    WriteMp3(elsewhere / path, std::nullopt);
  host.Subfolders = true;
  bool swapped = false;
  // The first processing after a file comes after a/b/c's second one: the
  // walk is then two levels below a.
  host.OnProcess = [&](int) {
    if (swapped || host.Counts.size() < 2)
      return;
    std::filesystem::rename(music / "a", music / "a.moved");
    MakeLink(elsewhere / "a", music / "a");
    swapped = true;
  };
  EXPECT_EQ(RunCatching(out / "list", music.Path(), false), "");
  ASSERT_TRUE(swapped);
  std::string list = ReadFile(out / "list.txt");
  EXPECT_EQ(list.find("secret"), std::string::npos) << list;
  for (const char* path : {"a/b/c/1.mp3", "a/b/c/2.mp3", "a/b/c/3.mp3", "a/b/c/d/4.mp3", "a/b/e/5.mp3"})
    EXPECT_NE(list.find((music / path) + "\r\n"), std::string::npos) << path;
  EXPECT_EQ(host.Counts.back(), "5");
}

// A chain deeper than the walk holds open: when the walk is at its bottom,
// level 6 (a folder "6" holding the chain's next level "7" and then a folder
// "s") has been closed and its "s" kept by name. Coming back, the walk opens
// ".." of level 7 and checks it is level 6 as it left it.
TEST(ChangedUnderTheWalk, AClosedAncestorIsCheckedWhenTheWalkComesBack)
{
  const int depth = MostFolderDescriptorsOfWalk() + 6;
  std::vector<std::string> chain, order = {"f.mp3", "g.mp3"};
  for (int level = 1; level <= depth; ++level)
    chain.push_back(std::to_string(level));
  order.insert(order.end(), chain.begin(), chain.end());
  order.push_back("s");

  struct Case {
    const char* label;
    bool swap; // else level 7 is only moved out of the tree
  } cases[] = {
      // ".." leads outside the chosen folder; level 6 is reached again by
      // name from it, found to be the same folder, and its "s" walked.
      {"the folder walked is moved out of the tree", false},
      // Level 6 is renamed away and a new "6" made that holds level 7 and
      // an "s" of its own: neither ".." nor the name leads to the folder
      // left, so it is reported, and nothing in the new one is walked.
      {"the closed level is swapped", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeHost host;
    TempDir out;
    TempDir music;
    TempDir elsewhere;
    Fd bottom = MakeChain(music.Path(), chain, "f.mp3");
    TouchAt(bottom, "g.mp3");
    std::string six = music.Path();
    std::vector<Row> rows = {Row{"f.mp3", music / "f.mp3", std::nullopt}};
    std::string path = music.Path();
    for (int level = 1; level <= depth; ++level) {
      path += "/" + std::to_string(level);
      rows.push_back(Row{"f.mp3", path + "/f.mp3", std::nullopt});
      if (level == 6)
        six = path;
    }
    rows.push_back(Row{"g.mp3", path + "/g.mp3", std::nullopt});
    WriteMp3(six + "/s/x.mp3", std::nullopt);
    WriteMp3(elsewhere / "s/secret.mp3", std::nullopt);
    OrderedFolderReader reader(order);
    host.Reader = &reader;
    host.Subfolders = true;
    const std::string shown = std::to_string(rows.size());
    bool changed = false;
    // At the processing after the bottom's second file.
    host.OnProcess = [&](int) {
      if (changed || host.Counts.back() != shown)
        return;
      changed = true;
      if (!c.swap) {
        std::filesystem::rename(six + "/7", elsewhere / "7");
        return;
      }
      std::filesystem::rename(six, six + ".old");
      MakeDir(six);
      std::filesystem::rename(six + ".old/7", six + "/7");
      WriteMp3(six + "/s/secret.mp3", std::nullopt);
    };
    std::vector<std::string> reported;
    if (!c.swap)
      rows.push_back(Row{"x.mp3", six + "/s/x.mp3", std::nullopt});
    else
      reported.push_back(six + ": " + std::to_string(ESTALE));
    EXPECT_EQ(RunCatching(out / "list", music.Path(), false), "");
    EXPECT_TRUE(changed);
    EXPECT_EQ(ReadFile(out / "list.txt"), ListBytes(false, rows));
    EXPECT_EQ(host.FoldersNotSearched, reported);
  }
}

} // namespace
} // namespace melvanta::test
