#include "list/fetch_stage.h"
#include "list/file_row.h"
#include "list/list_writer.h"
#include "runtime/read_only_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace melvanta::test {
namespace {

// A sanitizer starts a thread of its own at the first thread made: it is
// made to come first.
int Threads()
{
  static bool settled = (std::thread([] {}).join(), std::this_thread::sleep_for(std::chrono::milliseconds(50)), true);
  (void)settled;
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir))
      count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

// A joined thread can stay in /proc/self/task for a moment.
int ThreadsAfterJoins(int expected)
{
  for (int i = 0; i < 100 && Threads() != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Threads();
}

// Folders of several widths and depths, more files than the stage's window
// holds, and what the walk passes over or fails on: files with and without
// trailers or shorter than one, a FIFO, a socket, a link to a folder, a
// dangling link and a link to itself named *.mp3, a folder named *.mp3.
void MakeTree(const TempDir& music, bool withBroken)
{
  for (int a = 0; a < 9; ++a) {
    std::string artist = music / ("artist " + std::to_string(a));
    for (int b = 0; b < a % 4 + 1; ++b) {
      std::string album = artist + "/album " + std::to_string(b);
      for (int f = 0; f < 60; ++f) {
        std::string name = album + "/" + std::to_string(f) + (f % 7 == 0 ? ".MP3" : ".mp3");
        if (f % 11 == 5)
          WriteFile(name, "short");
        else
          WriteMp3(name, f % 3 == 0 ? std::nullopt : std::optional(Trailer("T" + std::to_string(f), "Artist")));
      }
      WriteFile(album + "/cover.jpg", "jpeg");
      if (b == 0)
        WriteMp3(album + "/deeper/still/x.mp3", Trailer("deep"));
    }
    MakeDir(artist + "/empty");
  }
  ASSERT_EQ(::mkfifo((music / "artist 2/album 0/pipe.mp3").c_str(), 0644), 0);
  MakeSocket(music / "artist 3/socket.mp3");
  MakeDir(music / "artist 4/folder.mp3");
  MakeLink(music / "artist 0", music / "link to a folder");
  if (withBroken) {
    MakeLink("gone", music / "artist 5/album 1/dangling.mp3");
    MakeLink(music / "artist 6/album 0/self.mp3", music / "artist 6/album 0/self.mp3");
  }
}

// What a run gave: the list, the error, and every call of the host.
struct Outcome {
  std::string List;
  std::string Error;
  std::vector<std::string> Calls;
};

Outcome RunOnce(const TempDir& music, const TempDir& out, int jobs, bool html, bool keepGoing, int stopAt)
{
  FakeHost host;
  host.Subfolders = true;
  host.Choices.Jobs = jobs;
  host.KeepGoing = keepGoing;
  host.StopAtProcessing = stopAt;
  Outcome outcome;
  outcome.Error = RunCatching(out / "list", music.Path(), html, host.Choices);
  outcome.List = ReadFile(ListFileName(out / "list", host.Choices.Records));
  outcome.Calls = host.Calls;
  return outcome;
}

// The host sees the same run whether the walk reads each file itself or a
// stage fetches them ahead: the same list, the same error at the same row,
// the same calls in the same order, the same stop points; and the stage
// gives back every thread and descriptor however the run ends.
TEST(FetchStage, TheHostSeesTheSameRunWithAndWithoutIt)
{
  TempDir out;
  TempDir music;
  MakeTree(music, true);
  const int threads = Threads();
  const int descriptors = OpenDescriptors();
  for (bool html : {false, true}) {
    for (bool keepGoing : {false, true}) {
      for (int stopAt : {0, 3, 200}) {
        SCOPED_TRACE(std::string(html ? "html" : "text") + (keepGoing ? ", keep going" : "") + ", stop at " +
                     std::to_string(stopAt));
        const Outcome alone = RunOnce(music, out, 1, html, keepGoing, stopAt);
        EXPECT_GT(alone.Calls.size(), 10u);
        for (int jobs : {0, 2, 32}) {
          SCOPED_TRACE("jobs " + std::to_string(jobs));
          const Outcome staged = RunOnce(music, out, jobs, html, keepGoing, stopAt);
          EXPECT_EQ(staged.Error, alone.Error);
          EXPECT_EQ(staged.List, alone.List);
          EXPECT_EQ(staged.Calls, alone.Calls);
        }
      }
    }
  }
  // The whole tree, listed: more rows than the stage's window holds.
  const std::string last = RunOnce(music, out, 0, false, true, 0).Calls.back();
  ASSERT_EQ(last.substr(0, 8), "process ");
  EXPECT_GT(std::stoi(last.substr(8)), 1024);
  EXPECT_EQ(ThreadsAfterJoins(threads), threads);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The system's readdir, counting the folders read on the walk's own thread.
class WalkThreadReads final : public FolderReader {
public:
  void Rewind(DIR* dir) override
  {
    if (std::this_thread::get_id() == walk_)
      ++OnTheWalksThread;
    SystemFolderReader().Rewind(dir);
  }
  const dirent* Read(DIR* dir) override { return SystemFolderReader().Read(dir); }

  std::atomic<int> OnTheWalksThread{0};

private:
  std::thread::id walk_ = std::this_thread::get_id();
};

// The stage walks by the walk's own rules: over every kind of entry the
// walk passes over or fails on, the two never part, so the walk reads no
// folder itself; every folder is read once, by the stage, and searched by
// the walk in what the stage read.
TEST(FetchStage, TheStageAndTheWalkNeverPartOverAnUnchangedTree)
{
  TempDir out;
  TempDir music;
  MakeTree(music, true);
  const Outcome alone = RunOnce(music, out, 1, false, true, 0);
  for (int jobs : {0, 2, 32}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    WalkThreadReads reads;
    FakeHost host;
    host.Subfolders = true;
    host.Choices.Jobs = jobs;
    host.KeepGoing = true;
    host.Reader = &reads;
    EXPECT_EQ(RunCatching(out / "list", music.Path(), false, host.Choices), "");
    EXPECT_EQ(ReadFile(ListFileName(out / "list", host.Choices.Records)), alone.List);
    EXPECT_EQ(host.Calls, alone.Calls);
    EXPECT_EQ(reads.OnTheWalksThread.load(), 0);
  }
}

// Reads every file's trailer, except those named in `refused`, which the
// stage has to leave to the walk; records the threads it ran on.
class RecordingPlan final : public ReadPlan {
public:
  explicit RecordingPlan(std::set<std::string> refused) : refused_(std::move(refused)) {}
  bool Read(ReadOnlyFile& file, std::string_view, FetchedFile& fetched, FetchBudget*) const override
  {
    ++Reads;
    const std::int64_t size = file.Size();
    if (size >= TrailerSize) {
      file.Seek(size - TrailerSize);
      fetched.HasTrailer = file.Read(fetched.Trailer, TrailerSize) == TrailerSize;
    }
    std::string title(fetched.Trailer + 3, 30);
    return refused_.count(title.c_str()) == 0;
  }

  mutable std::atomic<int> Reads{0};

private:
  std::set<std::string> refused_;
};

// The stage's answers at each turn: an outcome for each file it fetched,
// nothing for one it had to leave or never saw, and the error of one that could not be opened.
TEST(FetchStage, EachTurnGetsItsFilesOutcomeOrNothing)
{
  TempDir music;
  for (int i = 0; i < 40; ++i)
    WriteMp3(music / (std::to_string(i) + ".mp3"), Trailer("t" + std::to_string(i)));
  MakeLink("gone", music / "dangling.mp3");
  ListedFolder folder;
  folder.Fd = ::open(music.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder.PathWithSlash = music.Path() + "/";
  RecordingPlan plan({"t7", "t30"});
  {
    FetchStage stage(4, plan, folder.Fd, folder.PathWithSlash, "*.mp3");
    ASSERT_TRUE(stage.Running());
    // The walk does not wait for a stage that is behind it: it is let
    // behind here, until every file has been read.
    for (int i = 0; i < 1000 && plan.Reads.load() < 40; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(stage.EnterFolder(folder), nullptr);
    for (const std::string& name : DirOrder(music.Path(), ".mp3")) {
      SCOPED_TRACE(name);
      const FetchedFile* fetched = stage.Take(name);
      if (name == "7.mp3" || name == "30.mp3") {
        EXPECT_EQ(fetched, nullptr);
        continue;
      }
      ASSERT_NE(fetched, nullptr);
      if (name == "dangling.mp3") {
        EXPECT_EQ(fetched->OpenErrno, ENOENT);
      } else {
        EXPECT_EQ(fetched->OpenErrno, 0);
        ASSERT_TRUE(fetched->HasTrailer);
        EXPECT_STREQ(fetched->Trailer + 3, ("t" + name.substr(0, name.size() - 4)).c_str());
      }
      stage.Done();
    }
    // Every file was the stage's at its place; one past the stage's files
    // of the folder is not, and the two part.
    EXPECT_FALSE(stage.Parted());
    EXPECT_EQ(stage.Take("never there.mp3"), nullptr);
    EXPECT_TRUE(stage.Parted());
  }
  // A file that is not the stage's at its place: the two have parted, and
  // the walk reads every file itself from there on.
  {
    FetchStage stage(4, plan, folder.Fd, folder.PathWithSlash, "*.mp3");
    ASSERT_TRUE(stage.Running());
    EXPECT_NE(stage.EnterFolder(folder), nullptr);
    const std::vector<std::string> names = DirOrder(music.Path(), ".mp3");
    for (int i = 0; i < 1000 && plan.Reads.load() < 80; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stage.Take(names[1]), nullptr);
    EXPECT_TRUE(stage.Parted());
    EXPECT_EQ(stage.Take(names[1]), nullptr);
  }
  // A folder that is not the stage's next: parted as well.
  {
    FetchStage stage(4, plan, folder.Fd, folder.PathWithSlash, "*.mp3");
    ListedFolder other = folder;
    other.PathWithSlash = music / "elsewhere/";
    EXPECT_EQ(stage.EnterFolder(other), nullptr);
    EXPECT_TRUE(stage.Parted());
  }
  ::close(folder.Fd);
}

// With few descriptors to spare the stage holds fewer, or starts no thread,
// and never takes one the walk needs: a tree deeper than the limit allows
// the stage to follow is listed whole, as the walk alone lists it.
TEST(FetchStage, ALowDescriptorLimitLeavesTheWalkWhole)
{
  TempDir out;
  TempDir music;
  std::string folder = music.Path();
  for (int depth = 0; depth < 30; ++depth) {
    folder += "/level " + std::to_string(depth);
    for (int f = 0; f < 8; ++f)
      WriteMp3(folder + "/" + std::to_string(f) + ".mp3", Trailer("d" + std::to_string(depth)));
  }
  const std::string alone = RunOnce(music, out, 1, false, false, 0).List;
  for (rlim_t limit : {48, 64, 96}) {
    SCOPED_TRACE(limit);
    int same = RunInChild([&] {
      rlimit low = {limit, limit};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
        return 2;
      Outcome staged = RunOnce(music, out, 8, false, false, 0);
      return staged.Error.empty() && staged.List == alone ? 0 : 1;
    });
    EXPECT_EQ(same, 0);
  }
}

// More workers while reads wait for their medium; on a cached tree only
// while the walk comes to files not yet fetched, and no more than the spare
// cores (none when the walk makes the rows itself); -j N starts N and no
// more (its cap is N).
TEST(FetchStage, StartsAWorkerPastTheFirstOnlyWhileReadsOrTheWalkWait)
{
  constexpr int First = FetchStage::FirstJobs;
  constexpr int Most = FetchStage::MostJobs;
  struct Case {
    int Started;
    int Most;
    int First;
    bool LastReadWaited;
    bool WalkWaited;
    int SpareCores;
    bool Starts;
  };
  const Case cases[] = {
    {First - 1, Most, First, false, false, 0, true}, // up to the first ones, cached or not
    {First, Most, First, false, false, 13, false},   // a cached tree the workers keep up with
    {First, Most, First, false, true, 13, true},     // a cached tree the workers do not keep up with
    {12, Most, First, false, true, 13, true},
    {13, Most, First, false, true, 13, false},       // no more than the spare cores
    {First, Most, First, false, true, 0, false},     // the walk makes the rows: none spare
    {1, Most, 1, false, true, 0, false},             // two cores: the first one only
    {1, Most, 1, true, false, 0, true},              // two cores and a share: as many as pay
    {First, Most, First, true, false, 0, true},      // a share or a cold disk grows
    {Most - 1, Most, First, true, false, 13, true},
    {Most, Most, First, true, true, 200, false},     // never past the cap
    {16, 16, First, true, true, 13, false},          // -j 16
    {1, 1, First, false, true, 13, false},           // -j 1
    {2, 2, First, true, true, 13, false},            // -j 2: fewer than the first ones, fixed
  };
  for (const Case& c : cases)
    EXPECT_EQ(FetchStage::StartsWorker(c.Started, c.Most, c.First, c.LastReadWaited, c.WalkWaited, c.SpareCores),
              c.Starts)
      << c.Started << " of " << c.Most << " (" << c.First << " first)"
      << (c.LastReadWaited ? ", reads waited" : ", cached") << (c.WalkWaited ? ", the walk waited" : "") << ", "
      << c.SpareCores << " spare cores";
}

// The workers first started: fewer than the cores, one at least.
TEST(FetchStage, StartsFewerWorkersFirstOnFewerCores)
{
  const int cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {15, 4}, {64, 4}};
  for (const auto& [cores, first] : cases)
    EXPECT_EQ(FetchStage::FirstJobsOn(cores), first) << cores << " cores";
}

} // namespace
} // namespace melvanta::test
