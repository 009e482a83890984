#include "list/scan_folder.h"
#include "list/walker.h"
#include "runtime/process_limits.h"
#include "tests/support/test_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

constexpr int Levels = 400;
// The longest path the system opens: PATH_MAX counts the closing zero.
constexpr std::size_t LongestPath = PATH_MAX - 1;

// 400 nested folders whose names are sized so that "f.mp3" in the deepest
// one has a path of exactly LongestPath bytes. Every level holds an f.mp3.
class DeepTree : public ::testing::Test {
protected:
  void SetUp() override
  {
    const std::string leaf = "/f.mp3";
    std::size_t budget = LongestPath - leaf.size() - music.Path().size();
    if (budget < Levels * 3u)
      GTEST_SKIP() << "the temporary folder's path is too long for this tree";
    std::size_t per = budget / Levels, extra = budget % Levels;
    std::string path = music.Path();
    for (int i = 0; i < Levels; ++i) {
      // "/" plus a name: the level's number, padded to its share.
      std::string name = std::to_string(i + 1);
      name.resize(per - 1 + (static_cast<std::size_t>(i) < extra ? 1 : 0), '-');
      chain.push_back(name);
      path += "/" + name;
      folders.push_back(path);
    }
    deepest = MakeChain(music.Path(), chain, "f.mp3");
    ASSERT_EQ(folders.back().size() + leaf.size(), LongestPath);
  }
  void TearDown() override { RemoveTree(music.Path()); }

  // The list of the files "f.mp3" from the top folder down to level `last`.
  std::vector<Row> RowsDownTo(int last)
  {
    std::vector<Row> rows = {Row{"f.mp3", music / "f.mp3", std::nullopt}};
    for (int i = 0; i < last; ++i)
      rows.push_back(Row{"f.mp3", folders[i] + "/f.mp3", std::nullopt});
    return rows;
  }

  FakeHost host;
  TempDir out;
  TempDir music;
  std::vector<std::string> chain;
  std::vector<std::string> folders;
  Fd deepest{-1};
};

// Below the chosen folder nothing is looked up by its whole path, so a path
// longer than PATH_MAX is no limit: a folder and a file past it are listed
// like any other, in the directory's order.
TEST_F(DeepTree, FourHundredLevelsAndPastPathMax)
{
  struct Case {
    const char* label;
    std::string fileInDeepest;   // an extra file in the deepest folder
    std::string folderInDeepest; // an extra folder there, holding an f.mp3
  } cases[] = {
      {"the deepest file's path is PATH_MAX - 1 bytes", "", ""},
      {"a folder whose path passes PATH_MAX", "", "beyond"},
      {"a file whose path passes PATH_MAX", "longer.mp3", ""},
  };
  host.Subfolders = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.fileInDeepest.empty())
      TouchAt(deepest, c.fileInDeepest);
    if (!c.folderInDeepest.empty()) {
      ASSERT_EQ(::mkdirat(deepest.Get(), c.folderInDeepest.c_str(), 0755), 0);
      Fd beyond(::openat(deepest.Get(), c.folderInDeepest.c_str(), O_RDONLY | O_DIRECTORY));
      TouchAt(beyond, "f.mp3");
    }
    int before = OpenDescriptors();
    std::vector<Row> rows = RowsDownTo(Levels - 1);
    for (const std::string& name : DirOrder(folders.back(), ".mp3"))
      rows.push_back(Row{name, folders.back() + "/" + name, std::nullopt});
    if (!c.folderInDeepest.empty())
      rows.push_back(Row{"f.mp3", folders.back() + "/" + c.folderInDeepest + "/f.mp3", std::nullopt});
    for (bool html : {false, true}) {
      SCOPED_TRACE(html ? "html" : "text");
      EXPECT_EQ(RunCatching(out / "list", music.Path(), html), "");
      EXPECT_EQ(ReadFile(ListFileName(out / "list", RecordFormat::None)), ListBytes(html, rows));
      EXPECT_EQ(OpenDescriptors(), before) << "every folder is closed";
    }
    if (!c.fileInDeepest.empty())
      ::unlinkat(deepest.Get(), c.fileInDeepest.c_str(), 0);
    if (!c.folderInDeepest.empty()) {
      Fd beyond(::openat(deepest.Get(), c.folderInDeepest.c_str(), O_RDONLY | O_DIRECTORY));
      ::unlinkat(beyond.Get(), "f.mp3", 0);
      ::unlinkat(deepest.Get(), c.folderInDeepest.c_str(), AT_REMOVEDIR);
    }
  }
}

// The walk holds one descriptor per level. Under the common soft limit of
// 1,024 a legal tree deeper than that is still walked to its bottom: the
// run raises the soft limit to the hard one.
TEST(DeeperThanTheSoftLimit, FifteenHundredLevelsUnderASoftLimitOf1024)
{
  TempDir out;
  TempDir music;
  constexpr int Depth = 1500;
  std::vector<std::string> chain(Depth, "d");
  TouchAt(MakeChain(music.Path(), chain, ""), "bottom.mp3");
  rlimit limit;
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < Depth + 64)
    GTEST_SKIP() << "the hard limit of descriptors is below the tree's depth";
  std::string bottom = music.Path();
  for (int i = 0; i < Depth; ++i)
    bottom += "/d";
  bottom += "/bottom.mp3";
  int result = RunInChild([&] {
    FakeHost host;
    host.Subfolders = true;
    rlimit soft = limit;
    soft.rlim_cur = 1024;
    ::setrlimit(RLIMIT_NOFILE, &soft);
    // As each front end does at its start.
    PrepareProcessLimits();
    if (!RunCatching(out / "list", music.Path(), false).empty())
      return 1;
    return ReadFile(out / "list.txt") == ListBytes(false, {Row{"bottom.mp3", bottom, std::nullopt}}) ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
  RemoveTree(music.Path());
}

// Below the walk's bound of open folders, levels are closed and their
// remaining subfolders kept by name; the walk comes back to them through
// "..". So a legal tree deeper than the hard limit of descriptors is walked
// to its bottom, in the same order, with a few descriptors. Levels 1, 700
// and 1,499 also hold a folder "side" walked after the chain's next level.
TEST(DeeperThanTheHardLimit, FifteenHundredLevelsUnderAHardLimitOf1024)
{
  TempDir out;
  TempDir music;
  constexpr int Depth = 1500;
  std::vector<std::string> chain(Depth, "d");
  Fd bottom = MakeChain(music.Path(), chain, "f.mp3");
  TouchAt(bottom, "g.mp3");
  std::string path = music.Path();
  std::vector<Row> rows = {Row{"f.mp3", music / "f.mp3", std::nullopt}};
  std::vector<Row> sides;
  for (int level = 1; level <= Depth; ++level) {
    path += "/d";
    rows.push_back(Row{"f.mp3", path + "/f.mp3", std::nullopt});
    if (level == 1 || level == 700 || level == 1499) {
      WriteMp3(path + "/side/s.mp3", std::nullopt);
      sides.insert(sides.begin(), Row{"s.mp3", path + "/side/s.mp3", std::nullopt});
    }
  }
  rows.push_back(Row{"g.mp3", path + "/g.mp3", std::nullopt});
  rows.insert(rows.end(), sides.begin(), sides.end());
  int result = RunInChild([&] {
    FakeHost host;
    host.Subfolders = true;
    host.Choices.Jobs = 1; // the walk's own descriptors only
    OrderedFolderReader reader({"f.mp3", "g.mp3", "d", "side"});
    host.Reader = &reader;
    rlimit hard = {1024, 1024};
    if (::setrlimit(RLIMIT_NOFILE, &hard) != 0)
      return 3;
    int before = OpenDescriptors();
    int most = before;
    host.OnProcess = [&](int) { most = std::max(most, OpenDescriptors()); };
    if (!RunCatching(out / "list", music.Path(), false, host.Choices).empty())
      return 1;
    if (ReadFile(out / "list.txt") != ListBytes(false, rows))
      return 2;
    // The list file is open beside the folders.
    return most - before <= MostFolderDescriptorsOfWalk() + 1 && most - before > 32 ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
  RemoveTree(music.Path());
}

TEST_F(DeepTree, StopAtTheBottomEndsEveryLevel)
{
  host.Subfolders = true;
  TouchAt(deepest, "g.mp3");
  TouchAt(deepest, "h.mp3");
  WriteMp3(music / "other/f.mp3", std::nullopt);
  // The top folder's subfolders come in the directory's order: "other" is
  // listed only when it comes before the chain.
  std::vector<std::string> top = DirOrder(music.Path());
  bool otherFirst = std::find(top.begin(), top.end(), "other") < std::find(top.begin(), top.end(), chain[0]);
  std::vector<Row> rows = {Row{"f.mp3", music / "f.mp3", std::nullopt}};
  if (otherFirst)
    rows.push_back(Row{"f.mp3", music / "other/f.mp3", std::nullopt});
  for (int i = 0; i < Levels - 1; ++i)
    rows.push_back(Row{"f.mp3", folders[i] + "/f.mp3", std::nullopt});
  // Stop at the processing after the deepest folder's second file.
  std::vector<std::string> order = DirOrder(folders.back(), ".mp3");
  for (int i = 0; i < 2; ++i)
    rows.push_back(Row{order[i], folders.back() + "/" + order[i], std::nullopt});
  host.OnProcess = [&](int) {
    if (host.Counts.back() == std::to_string(rows.size()))
      StopRequested = true;
  };
  EXPECT_EQ(RunCatching(out / "list", music.Path(), true), "");
  EXPECT_EQ(ReadFile(out / "list.html"), ListBytes(true, rows)) << "nothing listed after the stop, at any level";
}

TEST(WideFolder, FiftyThousandFilesInOneFolder)
{
  constexpr int Files = 50000;
  FakeHost host;
  TempDir out;
  TempDir music;
  // Empty files, and a trailer in every thousandth, so the tree costs
  // inodes rather than space.
  Fd folder(::open(music.Path().c_str(), O_RDONLY | O_DIRECTORY));
  for (int i = 0; i < Files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "song-%05d.mp3", i);
    int fd = ::openat(folder.Get(), name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (i % 1000 == 0) {
      std::string trailer = Trailer(name);
      ASSERT_EQ(::write(fd, trailer.data(), trailer.size()), 128);
    }
    ::close(fd);
  }
  std::vector<Row> rows;
  for (const std::string& name : DirOrder(music.Path(), ".mp3")) {
    std::optional<std::vector<std::string>> tag;
    if (std::stoi(name.substr(5, 5)) % 1000 == 0)
      tag = std::vector<std::string>{name, "", "", "", ""};
    rows.push_back(Row{name, music / name, tag});
  }
  ASSERT_EQ(rows.size(), std::size_t{Files});
  EXPECT_EQ(RunList(out / "list", music.Path(), false), ListBytes(false, rows));
  EXPECT_EQ(host.Counts.size(), std::size_t{Files + 1});
  EXPECT_EQ(host.Counts.back(), std::to_string(Files));
  EXPECT_EQ(host.Processings, Files - 1) << "events after every file but the first";
}

} // namespace
} // namespace melvanta::test
