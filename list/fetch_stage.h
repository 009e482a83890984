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
#include <unordered_map>
#include <vector>

namespace melvanta {

struct ListedFolder;

/// Fetches the files of a walk ahead of it: a walker thread goes through
/// the tree in the walk's own order (a folder's matching files, then its
/// plain subfolders depth-first, no link followed) and queues each file in
/// a window of slots; worker threads read the folders the walker is about
/// to reach into listings, open the queued files in their order, read and
/// parse what the run's plan asks, and record each file's outcome in its
/// slot. On a disk, a network share or a USB stick many requests in flight
/// are served far faster than one after another.
///
/// The walk stays the one that lists, with its own rules and in its own
/// order: it opens every folder itself and searches it in the stage's
/// listing when there is one (FetchedFolderReader), and at each file's turn
/// takes that file's outcome from the stage, or, when the stage has none
/// for it (the tree changed between the two readings, or the stage had to
/// leave the file), reads the file itself. The threads never touch the
/// run's state, the host or the list.
///
/// Memory and descriptors stay bounded: a window of slots, a byte budget
/// for tags and texts, and only as many descriptors as the process can
/// spare beside what the walk holds.
class FetchStage {
public:
  /// Worker threads when the front end does not say.
  static constexpr int DefaultJobs = 16;
  /// The most bytes of tags and texts held ahead of the walk.
  static constexpr std::size_t ByteBudget = 32 * 1024 * 1024;

  /// Starts fetching with `jobs` workers the files matching `mask` under
  /// the open folder `rootFd`, whose path is `rootPathWithSlash`. Walks
  /// into subfolders while the walk says it does (SetSubfolders).
  FetchStage(int jobs, const ReadPlan& plan, int rootFd, std::string rootPathWithSlash, std::string mask);
  /// Stops and joins every thread and closes every descriptor it took.
  ~FetchStage();
  FetchStage(const FetchStage&) = delete;
  FetchStage& operator=(const FetchStage&) = delete;

  /// Whether the walk goes into subfolders, as it has last decided. The
  /// walker goes into none before the walk's first decision.
  void SetSubfolders(bool subfolders) noexcept;

  /// The outcome of `name` in `folder`, at its turn in the walk, waiting for
  /// it when it is being fetched; null when the stage has none, and the
  /// walk reads the file itself. Valid until Done().
  const FetchedFile* Take(const ListedFolder& folder, std::string_view name);
  /// The row of what Take() gave has been made.
  void Done() noexcept;

  /// The listing of the folder with this device and inode, read ahead, or
  /// null; given once.
  std::shared_ptr<const FolderListing> TakeListing(dev_t dev, ino_t ino);

  /// Ends every thread: nothing more is fetched.
  void Stop() noexcept;

  /// Whether any thread was started (false when the process had no
  /// descriptors to spare).
  bool Running() const noexcept { return slots_ != nullptr; }

private:
  struct Folder;
  struct Slot;
  enum State : int { Empty, Queued, Working, Fetched, Unfetched };

  void Walk(const std::shared_ptr<Folder>& folder, int depth);
  bool Enqueue(const std::shared_ptr<Folder>& folder, std::string_view name);
  void Publish();
  bool WaitForFolderRoom();
  bool WaitForDecision();
  void Work();
  bool FetchNext();
  void QueueFolderReads(const std::shared_ptr<Folder>& parent, const std::vector<std::string>& names);
  bool ReadNextFolder();
  void WakeWorkerIfBehind(std::uint64_t claim) noexcept;
  void Fetch(Slot& slot) noexcept;
  void Retire(Slot& slot) noexcept;
  static int WaitWhileWorking(Slot& slot) noexcept;
  void ClearForReuse(Slot& slot) noexcept;
  bool SameFolder(const Folder& folder) const noexcept;
  bool Find(std::string_view name, std::uint64_t& at);
  bool WalkerWaitsForWalk(std::uint64_t head) const noexcept;
  static std::uint64_t FolderKey(dev_t dev, ino_t ino) noexcept;
  // How far past the walk a walker that has fallen behind starts queueing:
  // enough for every worker to have a file before the walk comes to it.
  std::uint64_t SkipAhead() const noexcept { return 2 * static_cast<std::uint64_t>(jobs_); }
  std::uint64_t LowWater() const noexcept { return capacity_ - capacity_ / 4; }
  int FolderLowWater() const noexcept { return maxFolders_ - std::max(1, maxFolders_ / 8); }

  const ReadPlan& plan_;
  std::string mask_;
  FetchBudget budget_{ByteBudget};
  std::size_t capacity_ = 0; // a power of two
  std::unique_ptr<Slot[]> slots_;
  int jobs_ = 0;
  int maxFolders_ = 0; // descriptors of folders the stage may hold
  std::atomic<int> openFolders_{0};

  std::atomic<bool> stop_{false};
  enum Decision : int { Undecided, Into, NotInto };
  std::atomic<int> subfolders_{Undecided};
  // [head_, tail_) are the slots in the window: head_ is the walk's, tail_
  // the walker's; workers claim from claim_ on.
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
  std::atomic<std::uint64_t> claim_{0};
  std::uint64_t pending_ = 0; // the walker's: slots filled, up to tail_ handed over
  enum Wait : int { ForNothing, ForRoom, ForFolders, ForDecision };
  std::atomic<int> walkerWaits_{ForNothing};
  // Where the walk is: its folder and the files it has come to there, for
  // a walker that has fallen behind it to skip ahead.
  std::atomic<std::uint64_t> walkAtFolder_{0};
  std::atomic<std::uint64_t> walkAtFile_{0};
  std::atomic<int> idleWorkers_{0}; // changed under mutex_
  std::mutex mutex_;
  std::condition_variable walkerWake_;
  std::condition_variable workAvailable_;

  // The walk's thread only: the folder it is in, and how far the window was
  // looked through for it.
  std::string walkPath_;
  dev_t walkDev_ = 0;
  ino_t walkIno_ = 0;
  std::shared_ptr<Folder> walkFolder_; // the stage's record of it, once seen
  std::uint64_t searchedTo_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t walkFiles_ = 0;
  bool holding_ = false;

  struct ListingKey {
    dev_t Dev;
    ino_t Ino;
    bool operator==(const ListingKey&) const = default;
  };
  struct ListingKeyHash {
    std::size_t operator()(const ListingKey& key) const noexcept { return std::hash<ino_t>()(key.Ino) ^ key.Dev; }
  };
  std::shared_ptr<const FolderListing> FindListing(const ListingKey& key);
  void KeepListing(const ListingKey& key, std::shared_ptr<const FolderListing> listing);
  std::shared_ptr<const FolderListing> ListingOf(Folder& folder);

  // Listings read ahead, for the walker and then the walk, the oldest
  // dropped past a bound.
  std::mutex listingsMutex_;
  std::unordered_map<ListingKey, std::shared_ptr<const FolderListing>, ListingKeyHash> listings_;
  std::deque<ListingKey> listingOrder_;
  std::size_t listingBytes_ = 0;

  struct FolderRead {
    std::shared_ptr<Folder> Parent;
    std::string Name;
  };
  std::deque<FolderRead> folderReads_; // under mutex_

  std::shared_ptr<Folder> root_;
  std::thread walker_;
  std::vector<std::thread> workers_;
};

/// The walk's folder reader while a stage runs: a folder the stage has read
/// ahead is searched in its listing, any other read through `inner`.
class FetchedFolderReader final : public FolderReader {
public:
  explicit FetchedFolderReader(FolderReader& inner) noexcept : inner_(inner) {}
  /// From now on, listings come from `stage`; null: none.
  void Use(FetchStage* stage) noexcept { stage_ = stage; }
  void Rewind(DIR* dir) override;
  const dirent* Read(DIR* dir) override;
  void Closing(DIR* dir) noexcept override;

private:
  struct Search {
    DIR* Dir;
    dev_t Dev;
    ino_t Ino;
    ListingCursor Cursor;
  };
  Search* Find(DIR* dir) noexcept;

  FolderReader& inner_;
  FetchStage* stage_ = nullptr;
  std::vector<Search> searches_;
};

} // namespace melvanta
