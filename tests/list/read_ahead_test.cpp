#include "runtime/read_ahead.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include "runtime/read_only_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>
#include <unistd.h>

namespace melvanta::test {
namespace {

// The process's threads. The first thread started may bring a sanitizer's
// own along, so one is started and joined, and given time to leave /proc,
// before the first count. The
// kernel's io_uring workers ("iou-wrk-…") are left out: a read the ring
// could not start at once is done by one of them, and they end on their
// own shortly after the ring, with nothing left to do.
int Threads()
{
  static bool settled = (std::thread([] {}).join(), std::this_thread::sleep_for(std::chrono::milliseconds(50)), true);
  (void)settled;
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
    if (entry->d_name[0] == '.')
      continue;
    // A thread that ends meanwhile has no name left to read.
    char name[16] = {};
    std::string comm = "/proc/self/task/" + std::string(entry->d_name) + "/comm";
    int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    bool read = ::read(fd, name, sizeof name - 1) > 0;
    ::close(fd);
    count += read && std::strncmp(name, "iou-", 4) != 0;
  }
  if (tasks)
    ::closedir(tasks);
  return count;
}

// Whether any page of the open file `fd` of `size` bytes is in the cache.
bool InCache(int fd, off_t size)
{
  if (size == 0)
    return false;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED)
    return false;
  std::vector<unsigned char> pages((static_cast<std::size_t>(size) + 4095) / 4096);
  bool any = false;
  if (::mincore(map, static_cast<std::size_t>(size), pages.data()) == 0)
    for (unsigned char page : pages)
      any = any || (page & 1) != 0;
  ::munmap(map, static_cast<std::size_t>(size));
  return any;
}

// The threads once those that were joined have left /proc too: a joined
// thread may still be listed there for a moment while the kernel ends it.
int ThreadsAfterJoins(int expected)
{
  int count = Threads();
  for (int wait = 0; count != expected && wait < 200; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = Threads();
  }
  return count;
}

// Puts every file under `path` out of the page cache, as weeks without use
// would: the next read of each has to wait for the disk. The kernel may
// keep a page it is still settling, so each file is tried until it is out.
void DropFromCache(const std::string& path)
{
  auto drop = [](const char* file, const struct stat* st, int type, FTW*) {
    if (type != FTW_F)
      return 0;
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return 0;
    ::fdatasync(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      if (!InCache(fd, st->st_size))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
    return 0;
  };
  ::nftw(path.c_str(), drop, 16, FTW_PHYS);
}

// A tree with folders of several widths and depths, files with and without
// trailers, and entries the walk passes over.
void MakeTree(const TempDir& music)
{
  for (int a = 0; a < 12; ++a) {
    std::string artist = music / ("artist " + std::to_string(a));
    for (int b = 0; b < a % 5 + 1; ++b) {
      std::string album = artist + "/album " + std::to_string(b);
      for (int f = 0; f < 40; ++f) {
        std::string name = album + "/" + std::to_string(f) + (f % 7 == 0 ? ".MP3" : ".mp3");
        WriteMp3(name, f % 3 == 0 ? std::nullopt : std::optional(Trailer("T" + std::to_string(f), "Artist")));
      }
      WriteFile(album + "/cover.jpg", "jpeg");
      if (b == 0)
        WriteMp3(album + "/deeper/still/x.mp3", Trailer("deep"));
    }
  }
  MakeLink(music / "artist 0", music / "link to a folder");
}

// The read-ahead only warms the cache: the list is the same byte for byte
// with and without it, in both formats, and every thread and descriptor it
// took is given back when the run ends.
TEST(ReadAhead, TheListIsTheSameWithAndWithoutIt)
{
  TempDir out;
  TempDir music;
  MakeTree(music);
  int threads = Threads();
  int descriptors = OpenDescriptors();
  // Through the submission ring, and through threads where there is none.
  for (bool refused : {false, true}) {
    ReadAhead::RefuseRingForTesting(refused);
    for (bool html : {false, true}) {
      SCOPED_TRACE(std::string(refused ? "threads, " : "ring, ") + (html ? "html" : "text"));
      std::string lists[3];
      int jobs[3] = {1, 0, 32};
      for (int i = 0; i < 3; ++i) {
        DropFromCache(music.Path());
        FakeHost host;
        host.Subfolders = true;
        host.Jobs = jobs[i];
        lists[i] = RunList(host, out / ("list" + std::to_string(i)), music.Path(), html);
      }
      EXPECT_GT(lists[0].size(), 30000u);
      EXPECT_EQ(lists[1], lists[0]);
      EXPECT_EQ(lists[2], lists[0]);
    }
  }
  ReadAhead::RefuseRingForTesting(false);
  EXPECT_EQ(ThreadsAfterJoins(threads), threads);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Lists `music` with 16 jobs into `list` and returns the most threads the
// process had while the walk handled events, up to the `at`th time, where
// the run is stopped when told to.
int ThreadsDuringRun(FakeHost& host, const std::string& list, const TempDir& music, int at, bool stop)
{
  host.Subfolders = true;
  host.Jobs = 16;
  int most = 0;
  host.OnProcess = [&](int n) {
    if (n <= at)
      most = std::max(most, Threads());
  };
  if (stop)
    host.StopAtProcessing = at;
  RunList(host, list, music.Path(), false);
  return most;
}

// A stop ends the read-ahead with the walk: no thread outlives the run.
TEST(ReadAhead, AStopEndsItAtOnce)
{
  TempDir out;
  TempDir music;
  MakeTree(music);
  DropFromCache(music.Path());
  int threads = Threads();
  FakeHost host;
  // Late enough for the walk to have waited for a few files in quick
  // succession: a third of them are too short to be read at all, and a
  // fast disk may serve some before the kernel looks again.
  EXPECT_GT(ThreadsDuringRun(host, out / "list", music, 100, true), threads) << "the walker runs beside the walk";
  EXPECT_EQ(ThreadsAfterJoins(threads), threads);
  EXPECT_LT(std::stoi(host.Counts.back()), 110) << "the walk stopped";
}

// While the cache holds what the walk reads, the read-ahead sleeps: no
// thread is started, so a collection in the cache costs nothing more.
TEST(ReadAhead, SleepsWhileTheCacheHoldsTheFiles)
{
  TempDir out;
  TempDir music;
  MakeTree(music); // just written: every file is in the cache
  int threads = Threads();
  FakeHost host;
  EXPECT_LE(ThreadsDuringRun(host, out / "list", music, 300, false), threads);
}

// The walk's own reads tell a file the cache held from one it had to wait
// for, without a further call. A disk fast enough may serve a read before
// the kernel looks again, so of many cold files some, not all, waited.
TEST(ReadAhead, AReadTellsWhetherItWaitedForTheDisk)
{
  TempDir music;
  constexpr int Files = 32;
  for (int i = 0; i < Files; ++i)
    WriteMp3(music / (std::to_string(i) + ".mp3"), Trailer("Title " + std::to_string(i)));
  DropFromCache(music.Path());
  for (bool cold : {true, false}) {
    int waited = 0;
    for (int i = 0; i < Files; ++i) {
      std::string path = music / (std::to_string(i) + ".mp3");
      ReadOnlyFile file;
      file.OpenAt(AT_FDCWD, path.c_str(), path);
      EXPECT_FALSE(file.Waited());
      char trailer[128];
      file.Seek(file.Size() - 128);
      EXPECT_EQ(file.Read(trailer, sizeof trailer), sizeof trailer);
      EXPECT_EQ(std::string(trailer + 3, ::strnlen(trailer + 3, 30)), "Title " + std::to_string(i));
      waited += file.Waited();
    }
    if (cold)
      EXPECT_GT(waited, 0);
    else
      EXPECT_EQ(waited, 0);
  }
}

// Stopped on its own, the read-ahead joins its threads and closes the
// folder it was given a copy of; the caller's descriptor stays open.
TEST(ReadAhead, StopsAndClosesWhatItTook)
{
  TempDir music;
  MakeTree(music);
  int folder = ::open(music.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  int threads = Threads();
  int descriptors = OpenDescriptors();
  // The ring's walker and two threads reading folders, or the walker and
  // a thread per job.
  for (int started : {3, 5}) {
    ReadAhead::RefuseRingForTesting(started == 5);
    ReadAhead ahead(4, folder, "*.mp3");
    ahead.Listed(false);
    EXPECT_EQ(Threads(), threads) << "asleep until the walk waits";
    ahead.Listed(true);
    EXPECT_EQ(Threads(), threads) << "one file the cache let go of";
    ahead.Listed(true);
    ahead.Listed(true);
    EXPECT_EQ(Threads(), threads + started);
    ahead.Stop();
    ahead.Stop();
    EXPECT_EQ(ThreadsAfterJoins(threads), threads);
  }
  ReadAhead::RefuseRingForTesting(false);
  {
    ReadAhead none(1, folder, "*.mp3");
    EXPECT_EQ(Threads(), threads) << "one job means no read-ahead";
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(::close(folder), 0);
}

} // namespace
} // namespace melvanta::test
