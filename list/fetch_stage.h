#pragma once

#include "list/folder_listing.h"
#include "list/read_plan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace melvanta {

struct ListChoices;
struct ListedFolder;

/// Fetches the files of a walk ahead of it: a walker thread goes through
/// the tree by the walk's own rules (walker.h) and in its order, handing
/// over each folder it enters, with its listing, and queueing each file in
/// a window of slots; worker threads read the folders the walker is about
/// to reach, open the queued files in their order, read and parse what
/// the run's plan asks, and record each file's outcome in its slot. On a
/// disk, a network share or a USB stick many requests in flight are served
/// far faster than one after another.
///
/// The walk stays the one that lists. Its n-th folder is the stage's n-th
/// and its n-th file the stage's n-th slot: it takes each by its place,
/// and checks that it is the folder (path, device and inode) or the file
/// (folder and name) it is at. When the two have parted (the tree changed
/// between the two readings, the host's answer on subfolders changed, the
/// stage could not follow), the stage stops and the walk reads the rest
/// itself.
///
/// What each thread touches: the walk's thread alone calls the public
/// functions, and alone touches the run's state, the host and the list; of
/// the stage, the folder it is in and the slot it holds. The walker thread
/// alone fills slots (up to tail_) and folders before it hands them over,
/// and keeps `pending_`. A worker touches only the slot or folder read it
/// claimed (Queued to Working, by compare-and-swap, so one thread has it)
/// until it marks it done. Everything else they share is atomic or under
/// `mutex_`; buffers kept from file to file are each thread's own
/// (kept_buffer.h).
///
/// Memory and descriptors stay bounded: a window of slots, a byte budget
/// for tags and texts, and only as many descriptors as the process can
/// spare beside what the walk holds.
class FetchStage {
public:
  /// When the front end does not say, the stage starts FirstJobs workers
  /// (FirstJobsOn: fewer on fewer cores) and adds one whenever every worker is busy, the files queued
  /// outnumber what they keep up with, and the files' reads wait for their
  /// medium (StartsWorker): on a cached collection FirstJobs keep up with
  /// the walk, while on a share or a cold disk, where each request waits,
  /// the requests in flight grow up to MostJobs (or what the descriptors
  /// allow). Past 64 requests in flight the FUSE stand-in of a
  /// share (bench/delayfs) serves no faster, and a share's server bounds
  /// what it serves at once likewise; twice that leaves room for a slower
  /// medium at a cost of only a thread that sleeps.
  static constexpr int FirstJobs = 4;
  static constexpr int MostJobs = 128;
  /// The workers first started on `cores` cores: one fewer than the cores,
  /// as many as FirstJobs at most, at least one. On two cores a second
  /// worker only takes turns with the first and the walk.
  static int FirstJobsOn(int cores) noexcept { return std::clamp(cores - 1, 1, FirstJobs); }
  /// Whether a stage with `started` workers of at most `most`, every one
  /// busy and behind, starts another. Past the `first` ones while the last
  /// file fetched had to wait for its medium (`lastReadWaited`: not in the
  /// page cache, or a file system that cannot say); on a cached tree only
  /// while the walk's last file was not ready when the walk came to it
  /// (`walkWaited`), and no more than `spareCores`: the cores the walk and
  /// the walker leave where the fetching threads also make the rows
  /// (records made ahead), none where the walk makes them. There the
  /// walk's own turn bounds the run, and more workers only slow every
  /// opening and closing (the kernel's table of descriptors is one for
  /// all).
  static bool StartsWorker(int started, int most, int first, bool lastReadWaited, bool walkWaited,
                           int spareCores) noexcept
  {
    return started < most && (started < first || lastReadWaited || (walkWaited && started < spareCores));
  }
  /// The most bytes of tags and texts held ahead of the walk.
  static constexpr std::size_t ByteBudget = 32 * 1024 * 1024;

  /// Starts fetching with `jobs` workers (0: the program's choice) the
  /// files matching `mask` under the open folder `rootFd`, whose path is
  /// `rootPathWithSlash`. Walks into subfolders while the walk says it
  /// does (SetSubfolders). Folders are read with readdir, or through
  /// `folders` (a test's) on the walker thread alone. With `records`, the
  /// run's choices (outliving the stage, read by its threads, changed by
  /// none), the thread that fetches a file also makes its record
  /// but for its number (MakeRecordAhead), which the walk then only numbers
  /// and writes.
  FetchStage(int jobs, const ReadPlan& plan, int rootFd, std::string rootPathWithSlash, std::string mask,
             FolderReader* folders = nullptr, const ListChoices* records = nullptr);
  /// Stops and joins every thread and closes every descriptor it took.
  ~FetchStage();
  FetchStage(const FetchStage&) = delete;
  FetchStage& operator=(const FetchStage&) = delete;

  /// Whether the walk goes into subfolders, as it has last decided. The
  /// walker goes into none before the walk's first decision.
  void SetSubfolders(bool subfolders) noexcept;

  /// The walk is about to open `name` in the open folder `parentFd`, the
  /// path `path`: when the stage's next folder is that path and still the
  /// folder the name leads to (device and inode, the name no link), a
  /// descriptor of the stage's opening of it, so the walk does not open it
  /// again; -1 when the walk opens it itself.
  int OpenNextFolder(int parentFd, const char* name, std::string_view path);
  /// The walk has opened `folder`, its next folder, and is about to search
  /// it: the listing the stage read of it, to search in its place, or null
  /// when the stage has none (the walk then reads the folder itself).
  std::shared_ptr<const FolderListing> EnterFolder(const ListedFolder& folder);

  /// The outcome of the walk's next file, `name` in the folder it entered
  /// last, waiting for it while it is being fetched; null when the stage
  /// has none, and the walk reads the file itself. Valid until Done().
  const FetchedFile* Take(std::string_view name);
  /// The record made ahead of what Take() gave, and where its number goes;
  /// false when there is none (the walk makes the row itself). Valid until
  /// Done().
  bool TakenRecord(std::string_view& bytes, std::size_t& numberAt) const noexcept;
  /// The row of what Take() gave has been made.
  void Done() noexcept;

  /// Ends every thread: nothing more is fetched.
  void Stop() noexcept;

  /// Whether any thread was started (false when the process had no
  /// descriptors to spare).
  bool Running() const noexcept { return slots_ != nullptr; }
  /// Whether the walk and the stage have parted (and the stage stopped).
  bool Parted() const noexcept { return parted_; }

private:
  struct Folder;
  struct Slot;
  struct FolderRead;
  // Taken: its row is made, its outcome left for the walker to clear when
  // it reuses the slot.
  enum State : int { Empty, Queued, Working, Fetched, Unfetched, Taken };

  void Walk(const std::shared_ptr<Folder>& folder, int depth);
  void HandOver(const std::shared_ptr<Folder>& folder);
  bool Enqueue(const std::shared_ptr<Folder>& folder, std::string_view name);
  void Publish();
  bool WaitForFolderRoom();
  bool WaitForDecision();
  void Work();
  bool FetchNext();
  std::vector<std::shared_ptr<FolderRead>> QueueFolderReads(const std::shared_ptr<Folder>& parent,
                                                            const std::vector<std::string>& names);
  bool ReadNextFolder();
  void ReadFolder(FolderRead& read) noexcept;
  std::shared_ptr<Folder> OpenSubfolder(FolderRead& read);
  void WakeWorkerIfBehind(std::uint64_t claim, bool mayStart = false) noexcept;
  bool StartWorker() noexcept;
  void Fetch(Slot& slot) noexcept;
  void Retire(Slot& slot) noexcept;
  static int WaitWhileWorking(Slot& slot) noexcept;
  void ClearForReuse(Slot& slot) noexcept;
  void MovedOn(std::uint64_t head) noexcept;
  void Part() noexcept;
  bool WalkerWaitsForWalk(std::uint64_t head) const noexcept;
  bool WaitForNextFolder();
  bool WaitForSlot(std::uint64_t at);
  std::uint64_t LowWater() const noexcept { return capacity_ - capacity_ / 4; }
  int FolderLowWater() const noexcept { return maxFolders_ - std::max(1, maxFolders_ / 8); }

  const ReadPlan& plan_;
  const FileMask mask_; // made once for every folder's search
  FolderReader* folders_;
  const ListChoices* records_;
  std::size_t rootSize_ = 0; // of the chosen folder's path with its slash
  FetchBudget budget_{ByteBudget};
  std::size_t capacity_ = 0; // a power of two
  std::unique_ptr<Slot[]> slots_;
  std::atomic<int> jobs_{0}; // workers started
  std::atomic<bool> lastReadWaited_{false}; // of the last file a worker fetched
  std::atomic<bool> walkWaited_{false}; // for the last file it took
  int firstJobs_ = FirstJobs;
  // The cores of the process but the walk's and the walker's, when the
  // fetching threads make the records; else none.
  int spareCores_ = 0;
  int mostJobs_ = 0;         // the most the walker may start
  int maxFolders_ = 0; // descriptors of folders the stage may hold
  std::atomic<int> openFolders_{0};

  std::atomic<bool> stop_{false};
  enum Decision : int { Undecided, Into, NotInto };
  std::atomic<int> subfolders_{Undecided};
  // [head_, tail_) are the slots in the window: head_ is the walk's next
  // file, tail_ the walker's; workers claim from claim_ on.
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
  std::atomic<std::uint64_t> claim_{0};
  std::uint64_t pending_ = 0; // the walker's: slots filled, up to tail_ handed over
  enum Wait : int { ForNothing, ForRoom, ForFolders, ForDecision };
  std::atomic<int> walkerWaits_{ForNothing};
  std::atomic<int> idleWorkers_{0}; // changed under mutex_
  std::mutex mutex_;
  std::condition_variable walkerWake_;
  std::condition_variable workAvailable_;
  std::condition_variable folderHandedOver_;
  std::condition_variable slotQueued_;
  bool walkWaits_ = false; // under mutex_: the walk waits for slotQueued_

  // The folders the walker has entered, in its order, for the walk to
  // take by place (under mutex_); `walkerDone_` once it will hand no more.
  std::deque<std::shared_ptr<Folder>> entered_;
  bool walkerDone_ = false;
  // Folders the walk has left, for the walker to close off the walk's
  // thread (under mutex_; a few at most).
  std::vector<std::shared_ptr<Folder>> leftBehind_;
  // The walk's thread only: the folder it is in, as the stage handed it
  // over, and the slot it holds.
  std::shared_ptr<Folder> walkFolder_;
  std::uint64_t taken_ = 0;
  bool holding_ = false;
  bool parted_ = false;
  // Whether the records of the walk's folder were made with the folder's
  // path as the walk lists it.
  bool recordsHere_ = false;
  // The descriptor OpenNextFolder handed the walk, of the stage's folder
  // `handedFolder_`: the folder EnterFolder then needs no check of.
  int handedFd_ = -1;
  const Folder* handedFolder_ = nullptr;

  std::deque<std::shared_ptr<FolderRead>> folderReads_; // under mutex_

  std::shared_ptr<Folder> root_;
  std::thread walker_;
  std::vector<std::thread> workers_;
};

} // namespace melvanta
