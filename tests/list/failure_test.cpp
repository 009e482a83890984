#include "runtime/io_error.h"
#include "tests/list/run_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

TEST(Failure, ListFileThatCannotBeCreated)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  MakeDir(out / "taken.txt");
  struct Case {
    const char* label;
    std::string base;
    std::string message;
  } cases[] = {
      {"missing folder", out / "missing/list", "Invalid filename"},
      {"name of a folder", out / "taken", "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RunCatching(c.base, music.Path(), false), c.message);
    EXPECT_TRUE(host.Counts.empty()) << "the run never started";
  }
}

TEST(Failure, DiskFullEndsTheRunWithItsText)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  for (int i = 0; i < 50; ++i)
    WriteMp3(music / ("f" + std::to_string(i) + ".mp3"), Trailer("Title"));
  MakeLink("/dev/full", out / "full.txt");
  int before = OpenDescriptors();
  EXPECT_EQ(RunCatching(out / "full", music.Path(), false), "Disk full");
  EXPECT_EQ(OpenDescriptors(), before) << "list file and searches are closed";
}

class UnopenableFile : public ::testing::Test {
protected:
  void SetUp() override
  {
    WriteMp3(music / "good1.mp3", Trailer("One"));
    WriteMp3(music / "good2.mp3", Trailer("Two"));
  }
  FakeHost host;
  TempDir out;
  TempDir music;
};

TEST_F(UnopenableFile, EndsTheRunNamingItAndKeepsTheRowsBefore)
{
  struct Case {
    const char* label;
    std::string target;
    std::string reason;
  } cases[] = {
      {"dangling link", "nowhere.mp3", "No such file or directory"},
      {"link to itself", "x.mp3", "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink((music / "x.mp3").c_str());
    MakeLink(c.target, music / "x.mp3");
    std::vector<std::string> order = DirOrder(music.Path());
    std::size_t bad = std::find(order.begin(), order.end(), "x.mp3") - order.begin();
    int before = OpenDescriptors();
    for (bool html : {false, true}) {
      std::string message = RunCatching(out / "list", music.Path(), html);
      EXPECT_EQ(message, "Cannot open file \"" + (music / "x.mp3") + "\". " + c.reason);
      std::string expected = html ? HtmlHead() : TextHeader("|");
      for (std::size_t i = 0; i < bad; ++i) {
        std::vector<std::string> tag = {order[i] == "good1.mp3" ? "One" : "Two", "", "", "", ""};
        expected += html ? HtmlRow(int(i + 1), order[i], music / order[i], tag)
                         : TextRow(int(i + 1), order[i], music / order[i], "|", tag);
      }
      // No closing line after an error.
      EXPECT_EQ(ReadFile(ListFileName(out / "list")), expected);
      EXPECT_EQ(host.Counts.back(), std::to_string(bad));
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST_F(UnopenableFile, SpecialFilesAreNotListedAndDoNotHang)
{
  ASSERT_EQ(::mkfifo((music / "fifo.mp3").c_str(), 0644), 0);
  MakeLink("fifo.mp3", music / "to-fifo.mp3");
  MakeLink("/dev/null", music / "null.mp3");
  EXPECT_EQ(RunCatching(out / "list", music.Path(), false), "");
  EXPECT_EQ(host.Counts.back(), "2");
}

} // namespace
} // namespace melvanta::test

namespace melvanta::test {
namespace {

TEST(Failure, RunningOutOfDescriptorsIsAnErrorNotALostFolder)
{
#ifdef MELVANTA_SANITIZED
  // The sanitizers' runtime opens a pipe to check memory while it vets the
  // exception, and with no descriptor left it reports a false fault.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  FakeHost host;
  host.Subfolders = true;
  TempDir out;
  TempDir music;
  std::string deep = music.Path();
  for (int i = 0; i < 40; ++i)
    deep += "/d";
  WriteMp3(deep + "/bottom.mp3", std::nullopt);
  rlimit saved;
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 20);
  ::setrlimit(RLIMIT_NOFILE, &tight);
  std::string message = RunCatching(out / "list", music.Path(), false);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(message, "Too many open files");
}

TEST(Failure, ASubfolderSwappedForALinkIsNotFollowed)
{
  FakeHost host;
  host.Subfolders = true;
  TempDir out;
  TempDir music;
  TempDir elsewhere;
  WriteMp3(elsewhere / "secret.mp3", std::nullopt);
  WriteMp3(music / "top.mp3", std::nullopt);
  WriteMp3(music / "s1/a.mp3", std::nullopt);
  WriteMp3(music / "s2/b.mp3", std::nullopt);
  // Between the subfolder search seeing a folder and the walk entering it,
  // events are processed; every folder still a directory becomes a link there
  // (one already walked is done with, so swapping it changes nothing).
  host.OnProcess = [&](int) {
    for (const char* name : {"s1", "s2"}) {
      std::string path = music / name;
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::filesystem::rename(path, path + ".old");
        MakeLink(elsewhere.Path(), path);
      }
    }
  };
  std::string message = RunCatching(out / "list", music.Path(), false);
  EXPECT_EQ(message, "");
  EXPECT_GE(host.Processings, 1);
  EXPECT_EQ(ReadFile(out / "list.txt").find("secret"), std::string::npos);
}

} // namespace
} // namespace melvanta::test
