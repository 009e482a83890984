#include "runtime/dir_search.h"
#include "runtime/io_error.h"
#include "runtime/process_limits.h"
#include "tests//support/test_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
      EXPECT_EQ(ReadFile(ListFileName(out / "list", RecordFormat::None)), expected);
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
  TempDir out;
  TempDir music;
  std::string deep = music.Path();
  for (int i = 0; i < 40; ++i)
    deep += "/d";
  WriteMp3(deep + "/bottom.mp3", std::nullopt);
  // The run raises the soft limit to the hard one, so the hard limit is the
  // one that must bind; lowered for good, hence in a child.
  int result = RunInChild([&] {
    FakeHost host;
    host.Subfolders = true;
    rlimit tight;
    tight.rlim_cur = tight.rlim_max = static_cast<rlim_t>(OpenDescriptors() + 20);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    return RunCatching(out / "list", music.Path(), false) == "Too many open files" ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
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
  // A swapped folder cannot be searched; the host hears of it.
  ASSERT_FALSE(host.FoldersNotSearched.empty());
  for (const std::string& report : host.FoldersNotSearched)
    EXPECT_TRUE(report.rfind(music / "s1: ", 0) == 0 || report.rfind(music / "s2: ", 0) == 0) << report;
}

// Reading a folder fails after its first file, as a damaged directory or a
// failing disk makes it.
class FailAfterFirstMp3 final : public FolderReader {
public:
  void Rewind(DIR* dir) override
  {
    ::rewinddir(dir);
    given_ = 0;
  }
  const dirent* Read(DIR* dir) override
  {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr)
      return nullptr;
    std::string_view name = entry->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".mp3" && name.rfind("bad", 0) == 0 && ++given_ > 1) {
      errno = EIO;
      return nullptr;
    }
    return entry;
  }

private:
  int given_ = 0;
};

TEST(Failure, AFolderReadThatFailsIsAnErrorNotTheEndOfTheFolder)
{
  TempDir out;
  TempDir music;
  WriteMp3(music / "bad1.mp3", Trailer("One"));
  WriteMp3(music / "bad2.mp3", Trailer("Two"));
  WriteMp3(music / "sub/good.mp3", Trailer("Three"));
  FailAfterFirstMp3 failing;
  std::string first = DirOrder(music.Path(), ".mp3").front();
  std::string row1 = TextRow(1, first, music / first, "|", {first == "bad1.mp3" ? "One" : "Two", "", "", "", ""});
  {
    FakeHost host;
    host.Subfolders = true;
    host.Reader = &failing;
    EXPECT_EQ(RunCatching(out / "list", music.Path(), false), "I/O error 5");
    EXPECT_EQ(ReadFile(out / "list.txt"), TextHeader("|") + row1) << "the rows before it stay";
    EXPECT_EQ(host.FoldersUnreadable, std::vector<std::string>{music.Path() + ": 5"});
  }
  {
    // A host that goes on past the folder: the subfolders are not walked,
    // as the folder could not be read.
    FakeHost host;
    host.Subfolders = true;
    host.KeepGoing = true;
    host.Reader = &failing;
    EXPECT_EQ(RunCatching(out / "list", music.Path(), false), "");
    EXPECT_EQ(ReadFile(out / "list.txt"), TextHeader("|") + row1);
    EXPECT_EQ(host.FoldersUnreadable, std::vector<std::string>{music.Path() + ": 5"});
  }
}

TEST(Failure, AFolderThatCannotBeOpenedListsNothingAndTellsTheHost)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  EXPECT_EQ(RunCatching(out / "list", music / "missing", false), "");
  EXPECT_EQ(ReadFile(out / "list.txt"), TextHeader("|"));
  EXPECT_EQ(host.FoldersNotSearched, std::vector<std::string>{(music / "missing") + ": " + std::to_string(ENOENT)});
}

// A file that another program holds under a lease is waited for until the
// holder lets it go, as an ordinary open would.
TEST(Failure, AFileUnderALeaseIsWaitedFor)
{
  TempDir out;
  TempDir music;
  WriteMp3(music / "leased.mp3", Trailer("Leased"));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    int fd = ::open((music / "leased.mp3").c_str(), O_RDONLY);
    // The break notice arrives as SIGIO; the holder gives the lease up a
    // moment later, as a file server finishing its work would.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGIO);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    char ok = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    int signal = 0;
    timespec wait = {10, 0};
    siginfo_t info;
    signal = sigtimedwait(&set, &info, &wait);
    ::usleep(200 * 1000);
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(signal == SIGIO ? 0 : 1);
  }
  char ok = 'n';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  if (ok != 'y') {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "this file system takes no leases";
  }
  FakeHost host;
  EXPECT_EQ(RunCatching(out / "list", music.Path(), false), "");
  EXPECT_EQ(ReadFile(out / "list.txt"),
            TextHeader("|") + TextRow(1, "leased.mp3", music / "leased.mp3", "|", {"Leased", "", "", "", ""}));
  int status = -1;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder was told to let go";
}

// A stop ends the wait for a leased file at once: events are processed
// between the tries, and a stop there ends the walk as at any stop check,
// with no row for the file.
TEST(Failure, AStopEndsTheWaitForALeasedFile)
{
  TempDir out;
  TempDir music;
  WriteMp3(music / "leased.mp3", Trailer("Leased"));
  WriteMp3(music / "sub/after.mp3", Trailer("After"));
  StubbornLeaseHolder holder(music / "leased.mp3");
  if (!holder.Held())
    GTEST_SKIP() << "this file system takes no leases";
  for (bool html : {false, true}) {
    SCOPED_TRACE(html ? "html" : "text");
    FakeHost host;
    host.Subfolders = true;
    host.StopAtProcessing = 3;
    EXPECT_EQ(RunCatching(out / "list", music.Path(), html), "");
    EXPECT_EQ(ReadFile(ListFileName(out / "list", RecordFormat::None)), ListBytes(html, {})) << "no row, and HTML closed";
    EXPECT_EQ(host.Trace, "0 P P P") << "the walk ends at the stop";
    EXPECT_TRUE(holder.StillHolding()) << "not waited out";
  }
}

// A file-size limit makes the list's write fail with an error that ends the
// run, instead of SIGXFSZ killing the program mid-row.
TEST(Failure, AFileSizeLimitIsAnErrorNotAKill)
{
  TempDir out;
  TempDir music;
  for (int i = 0; i < 200; ++i)
    WriteMp3(music / ("f" + std::to_string(i) + ".mp3"), Trailer("A title that takes room"));
  int result = RunInChild([&] {
    FakeHost host;
    rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // As each front end does at its start.
    PrepareProcessLimits();
    return RunCatching(out / "list", music.Path(), false) == "Disk full" ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::filesystem::file_size(out / "list.txt"), 4096u) << "every byte up to the limit was kept";
}

} // namespace
} // namespace melvanta::test
