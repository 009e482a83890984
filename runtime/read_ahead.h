#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace melvanta {

/// Warms the page cache for the files a walk is about to reach, so that on
/// a cold cache the walk's own open and read of each file find it in memory.
/// A walker thread goes through the tree in the walk's own order (files
/// first, then plain subfolders depth-first, no link followed), reading
/// folders ahead, and opens each matching file and reads its last 128 bytes
/// through the kernel's submission ring (io_uring), many reads in flight at
/// once, or, where the system offers no ring, hands the files to worker
/// threads that do the same. On a disk, a network file system or a USB
/// stick a queue of such requests is served far faster than one request at
/// a time, and the ring submits a batch of them for the cost of one. It never runs more than a window of files ahead of
/// the walk, so its memory stays flat however large the tree.
///
/// It sleeps while the cache holds what the walk reads: nothing is started
/// until the walk has had to wait for the disk for a few files in quick
/// succession, and once the workers
/// find a long run of files already cached it sleeps again. A collection in
/// the cache thus costs the walk nothing.
///
/// Only the page cache is touched: the threads see nothing of the run, and
/// the walk still opens and reads every file itself at its turn, so a row
/// always shows what the file holds at that moment.
class ReadAhead {
public:
  /// Jobs the program chooses when not told.
  static constexpr int DefaultJobs = 8;

  /// Ready to warm `jobs` x 8 files at once (`jobs` worker threads without
  /// a ring) with a walker over the open
  /// folder `folderFd` (duplicated; the caller keeps its own), which start
  /// when the walk first waits for the disk file after file. With jobs <= 1, every call is a
  /// no-op.
  ReadAhead(int jobs, int folderFd, std::string mask);
  /// Stops and joins every thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The walk has listed one more file, which it had to wait for the disk
  /// for when `waited`: the read-ahead may move on by one, and wakes.
  void Listed(bool waited) noexcept
  {
    if (!enabled_)
      return;
    std::uint64_t listed = listed_.fetch_add(1, std::memory_order_relaxed) + 1;
    // A file now and then that the cache let go of is read at once; only
    // waits in quick succession wake the read-ahead.
    waits_ = waits_ > 0 ? waits_ - 1 : 0;
    if (waited && (waits_ += WaitWeight) > WaitsToWake && asleep_.load(std::memory_order_relaxed))
      Wake();
    else if (walkerWaiting_.load(std::memory_order_relaxed) && listed >= resumeAt_.load(std::memory_order_relaxed))
      WakeWalker();
  }
  /// Whether the walk goes into subfolders, as it has last decided.
  void SetSubfolders(bool subfolders) noexcept { subfolders_.store(subfolders, std::memory_order_relaxed); }
  /// Ends the read-ahead at once: nothing queued is done, every thread is
  /// joined and every descriptor closed before this returns.
  void Stop() noexcept;

  /// For tests: read-aheads started from now on act as where the system
  /// refuses a submission ring, and use worker threads.
  static void RefuseRingForTesting(bool refuse) noexcept;

private:
  struct Folder;
  struct Ring;
  struct Item {
    std::shared_ptr<Folder> folder;
    std::string name;
    std::uint64_t index; // the file's place in the walk; none for a subfolder
    bool subfolder;
  };

  void Start();
  void Run(int folderFd);
  /// Warms one file through the ring; true when it was already cached.
  bool WarmInRing(const std::shared_ptr<Folder>& folder, const char* name);
  void Wake() noexcept;
  void Walk(int folderFd, int depth);
  bool Queue(const std::shared_ptr<Folder>& folder, const char* name);
  void QueueSubfolder(const std::shared_ptr<Folder>& folder, const char* name);
  /// Warms one entry; true when it was already in the cache.
  static bool Warm(const Item& item);
  void Work();
  void CountWarmed(bool cached) noexcept;
  void WakeWalker() noexcept;

  // Each wait adds WaitWeight and each file takes one away: three waits
  // within a few files wake the read-ahead, one in eight files never does.
  static constexpr int WaitWeight = 8;
  static constexpr int WaitsToWake = 2 * WaitWeight;

  bool enabled_ = false;
  bool started_ = false; // the walk's thread only
  int waits_ = 0;        // the walk's thread only
  int jobs_ = 0;
  int folderFd_ = -1; // the copy the walker starts from, until it does
  std::string mask_;
  std::size_t window_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> subfolders_{true};
  std::atomic<std::uint64_t> listed_{0};
  std::atomic<bool> walkerWaiting_{false};
  std::atomic<std::uint64_t> resumeAt_{0};
  // On a warm cache the read-ahead would only double the work, so it
  // sleeps until the walk waits for the disk, and again after a run of
  // files found in the cache.
  std::atomic<bool> asleep_{true};
  std::atomic<int> hits_{0};
  std::uint64_t queued_ = 0; // walker only

  std::mutex mutex_;
  std::condition_variable walkerWake_;
  std::condition_variable workAvailable_;
  std::deque<Item> items_;

  std::unique_ptr<Ring> ring_; // the walker's only, once started
  std::thread walker_;
  std::vector<std::thread> workers_;
};

} // namespace melvanta
