#include "tests/support/test_support.h"

#include <gtest/gtest.h>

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
  host.Jobs = 1;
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
      EXPECT_EQ(RunCatching(out / "list", music.Path(), html), error);
      EXPECT_EQ(ReadFile(ListFileName(out / "list")), ListBytes(html, rows, error.empty()));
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

} // namespace
} // namespace melvanta::test
