#include "runtime/read_ahead.h"

#include "runtime/dir_search.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <liburing.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <stdexcept>
#include <unistd.h>

namespace melvanta {

namespace {

// Deep enough for any music collection; a deeper tree is still walked, only
// no longer warmed, so the read-ahead never holds more than this many
// folders open beside the walk's own.
constexpr int MaxDepth = 64;
constexpr std::size_t FilesPerJob = 32;
// Files found in the cache in a row that make the cache count as warm.
constexpr int HitsForWarm = 256;
// An open slower than this had to wait for the disk.
constexpr auto CachedOpenTime = std::chrono::microseconds(100);

// Subfolders of one folder whose first block is read before the walker
// goes into them: folders are then read in parallel too, not one by one.
constexpr int FoldersAhead = 16;
constexpr int FolderJobs = 2;
constexpr int TrailerBytes = 128;

// Reads in flight per job through the ring, and at most; and how many are
// prepared before they go to the kernel together.
constexpr unsigned ReadsPerJob = 8;
constexpr unsigned MostReads = 256;
constexpr unsigned SubmitBatch = 8;

// As many reads in flight as the jobs ask for, while the files they hold
// open stay a small share of what the process may open: the walk must
// never run short because of the read-ahead.
std::atomic<bool> RingRefused{false};

unsigned RingDepth(int jobs)
{
  unsigned depth = std::min(static_cast<unsigned>(jobs) * ReadsPerJob, MostReads);
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    depth = static_cast<unsigned>(std::min<rlim_t>(depth, limit.rlim_cur / 16));
  return depth;
}

// Opens a file to warm as the walk opens it, never blocking on a FIFO
// swapped in. `trailerAt` is where its trailer starts, -1 when it is no
// regular file long enough to hold one; `cached` whether the open was quick
// enough to have found it in memory. -1 when it cannot be opened.
int OpenToWarm(int folderFd, const char* name, std::int64_t& trailerAt, bool& cached)
{
  auto started = std::chrono::steady_clock::now();
  int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return -1;
  cached = std::chrono::steady_clock::now() - started < CachedOpenTime;
  struct stat st;
  const bool hasTrailer = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= TrailerBytes;
  trailerAt = hasTrailer ? st.st_size - TrailerBytes : -1;
  return fd;
}

} // namespace

// A folder stays open while any of its files is still queued.
struct ReadAhead::Folder {
  explicit Folder(int fd) : Fd(fd) {}
  ~Folder()
  {
    if (Fd >= 0)
      ::close(Fd);
  }
  int Fd;
};

// The walker's submission ring and the reads it has in flight, each with
// its file open and a buffer the kernel fills.
struct ReadAhead::Ring {
  struct Slot {
    int Fd = -1;
    std::uint64_t Batch = 0;
    char Trailer[TrailerBytes];
  };

  explicit Ring(unsigned depth) : Slots(std::make_unique<Slot[]>(depth))
  {
    if (RingRefused.load() || ::io_uring_queue_init(depth, &Queue, 0) < 0)
      throw std::runtime_error("no submission ring");
    for (unsigned i = 0; i < depth; ++i)
      Free.push_back(static_cast<int>(i));
  }

  ~Ring()
  {
    while (InFlight > 0) {
      if (!Reap(true)) {
        // The kernel may still write into the buffers: they are left to it.
        (void)Slots.release();
        break;
      }
    }
    ::io_uring_queue_exit(&Queue);
  }

  // Hands the prepared reads to the kernel in one call. Those it could
  // serve from the cache are done when it returns.
  void Submit()
  {
    if (Pending == 0)
      return;
    if (::io_uring_submit(&Queue) >= 0)
      Pending = 0;
    ++Batch;
    Reap(false);
  }

  // Closes the files of finished reads; with `wait`, waits for one first.
  // False when the ring failed.
  bool Reap(bool wait)
  {
    if (wait) {
      // Whatever is still unsubmitted goes along, so the wait always has
      // something to end it.
      int err;
      do
        err = ::io_uring_submit_and_wait(&Queue, 1);
      while (err == -EINTR);
      if (err < 0)
        return false;
      Pending = 0;
    }
    io_uring_cqe* cqe = nullptr;
    unsigned head, done = 0;
    io_uring_for_each_cqe(&Queue, head, cqe)
    {
      Slot& slot = Slots[::io_uring_cqe_get_data64(cqe)];
      // Served within the call that submitted it: the cache held it.
      if (slot.Batch + 1 != Batch || wait)
        ++Misses;
      ::close(slot.Fd);
      slot.Fd = -1;
      Free.push_back(static_cast<int>(&slot - Slots.get()));
      ++done;
    }
    ::io_uring_cq_advance(&Queue, done);
    InFlight -= done;
    return true;
  }

  io_uring Queue;
  std::unique_ptr<Slot[]> Slots;
  std::vector<int> Free;
  unsigned Pending = 0;
  unsigned InFlight = 0;
  std::uint64_t Batch = 0;
  std::uint64_t Misses = 0;
};

ReadAhead::ReadAhead(int jobs, int folderFd, std::string mask) : mask_(std::move(mask))
{
  if (jobs <= 1)
    return;
  folderFd_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (folderFd_ < 0)
    return;
  enabled_ = true;
  jobs_ = jobs;
  window_ = static_cast<std::size_t>(jobs) * FilesPerJob;
}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Start()
{
  // The threads start with every signal blocked, so a signal meant for the
  // program (a stop) reaches the thread that runs the walk and interrupts
  // what it waits for, never a warming thread.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  try {
    int threads = jobs_;
    try {
      ring_ = std::make_unique<Ring>(RingDepth(jobs_));
      // The ring reads the files; threads still read folders ahead.
      threads = std::min(jobs_, FolderJobs);
    } catch (const std::runtime_error&) {
      // Refused (an old kernel, a sandbox): threads do the reads.
    }
    for (int i = 0; i < threads; ++i)
      workers_.emplace_back(&ReadAhead::Work, this);
    walker_ = std::thread(&ReadAhead::Run, this, folderFd_);
    folderFd_ = -1;
  } catch (...) {
    // No thread to spare: the walk goes on without read-ahead.
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    Stop();
    return;
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void ReadAhead::Wake() noexcept
{
  hits_.store(0, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    asleep_.store(false);
  }
  if (!started_) {
    started_ = true;
    Start();
    return;
  }
  walkerWake_.notify_one();
}

void ReadAhead::Stop() noexcept
{
  if (!enabled_)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
    items_.clear();
  }
  walkerWake_.notify_all();
  workAvailable_.notify_all();
  if (walker_.joinable())
    walker_.join();
  for (std::thread& worker : workers_)
    worker.join();
  workers_.clear();
  if (folderFd_ >= 0)
    ::close(folderFd_);
  folderFd_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
  enabled_ = false;
}

void ReadAhead::RefuseRingForTesting(bool refuse) noexcept { RingRefused.store(refuse); }

void ReadAhead::Run(int folderFd)
{
  Walk(folderFd, 0);
  // Every read still in flight is waited for, and its file closed, before
  // the run goes on.
  ring_.reset();
}

void ReadAhead::WakeWalker() noexcept
{
  std::lock_guard<std::mutex> lock(mutex_);
  walkerWake_.notify_one();
}

// The walk's order: the folder's matching files, then its plain subfolders.
// Whatever fails here (a folder that cannot be opened, no descriptor left)
// only means less is warmed.
void ReadAhead::Walk(int folderFd, int depth)
{
  auto folder = std::make_shared<Folder>(folderFd);
  try {
    DirSearch dir;
    if (dir.OpenAt(folder->Fd, ".") != 0)
      return;
    for (bool found = dir.First(mask_, Attr::AnyButDirectory); found; found = dir.Next())
      if (!Queue(folder, dir.Name().data()))
        return;
    if (ring_)
      ring_->Submit();
    if (depth >= MaxDepth || !subfolders_.load(std::memory_order_relaxed))
      return;
    auto isPlainSubfolder = [](DirSearch& search) {
      std::string_view name = search.Name();
      return name != "." && name != ".." && search.IsPlainDirectory();
    };
    // A second search of the same folder runs ahead of this one; it is
    // opened only while the cache is cold, and then first brought level.
    DirSearch ahead;
    bool opened = false, more = false;
    int warmed = 0, walked = 0;
    for (bool found = dir.First("*.*", Attr::AnyFile); found && !stop_.load(); found = dir.Next()) {
      if (!isPlainSubfolder(dir))
        continue;
      if (!asleep_.load(std::memory_order_relaxed)) {
        if (!opened) {
          opened = true;
          more = ahead.OpenAt(folder->Fd, ".") == 0 && ahead.First("*.*", Attr::AnyFile);
          for (; more && warmed < walked; more = ahead.Next())
            warmed += isPlainSubfolder(ahead);
        }
        for (; more && warmed < walked + FoldersAhead; more = ahead.Next()) {
          if (isPlainSubfolder(ahead)) {
            QueueSubfolder(folder, ahead.Name().data());
            ++warmed;
          }
        }
      }
      ++walked;
      std::string_view name = dir.Name();
      int sub = ::openat(folder->Fd, name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0)
        Walk(sub, depth + 1);
    }
  } catch (...) {
    // Out of descriptors or memory: stop warming, the walk reports its own.
  }
}

// Waits while the read-ahead sleeps or is a window ahead of the walk, then
// queues the file unless the walk has passed it. False once the read-ahead
// is stopping.
bool ReadAhead::Queue(const std::shared_ptr<Folder>& folder, const char* name)
{
  std::unique_lock<std::mutex> lock(mutex_);
  const bool full = queued_ >= listed_.load(std::memory_order_relaxed) + window_;
  if (full || asleep_.load()) {
    if (ring_) {
      lock.unlock();
      ring_->Submit();
      lock.lock();
    }
    // Woken once half the window has been listed, not at every file, or,
    // asleep, only by Wake().
    const std::uint64_t resume = full ? queued_ - window_ / 2 : 0;
    walkerWaiting_.store(true);
    while (!stop_.load()) {
      const bool asleep = asleep_.load();
      if (!asleep && listed_.load(std::memory_order_relaxed) >= resume)
        break;
      resumeAt_.store(asleep ? std::numeric_limits<std::uint64_t>::max() : resume, std::memory_order_relaxed);
      // The timeout covers a wake-up that raced the flag.
      walkerWake_.wait_for(lock, std::chrono::milliseconds(20));
    }
    walkerWaiting_.store(false);
  }
  if (stop_.load())
    return false;
  // Behind the walk after a sleep: the walker catches up through folders
  // the walk has just read, queueing nothing.
  if (queued_++ < listed_.load(std::memory_order_relaxed))
    return true;
  if (ring_) {
    lock.unlock();
    CountWarmed(WarmInRing(folder, name));
    return true;
  }
  items_.push_back(Item{folder, name, queued_ - 1, false});
  lock.unlock();
  workAvailable_.notify_one();
  return true;
}

// Ahead of the files: the walker needs the folder before anything in it.
void ReadAhead::QueueSubfolder(const std::shared_ptr<Folder>& folder, const char* name)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_.load() || asleep_.load())
      return;
    items_.push_front(Item{folder, name, 0, true});
  }
  workAvailable_.notify_one();
}

bool ReadAhead::Warm(const Item& item)
{
  if (item.subfolder) {
    int fd = ::openat(item.folder->Fd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return false;
    alignas(8) char entries[32 * 1024];
    (void)!::syscall(SYS_getdents64, fd, entries, sizeof entries);
    ::close(fd);
    return false;
  }
  std::int64_t trailerAt;
  bool cached;
  int fd = OpenToWarm(item.folder->Fd, item.name.c_str(), trailerAt, cached);
  if (fd < 0)
    return false;
  if (trailerAt >= 0) {
    char trailer[TrailerBytes];
    iovec buffer = {trailer, sizeof trailer};
    // Asks the cache alone first: a miss says the disk was needed.
    if (::preadv2(fd, &buffer, 1, trailerAt, RWF_NOWAIT) < 0) {
      cached = false;
      (void)!::pread(fd, trailer, sizeof trailer, trailerAt);
    }
  }
  ::close(fd);
  return cached;
}

void ReadAhead::CountWarmed(bool cached) noexcept
{
  if (!cached)
    hits_.store(0, std::memory_order_relaxed);
  else if (hits_.fetch_add(1, std::memory_order_relaxed) + 1 == HitsForWarm)
    asleep_.store(true);
}

bool ReadAhead::WarmInRing(const std::shared_ptr<Folder>& folder, const char* name)
{
  Ring& ring = *ring_;
  std::uint64_t misses = ring.Misses;
  if (ring.Free.empty() && !ring.Reap(true))
    return false;
  std::int64_t trailerAt;
  bool cached;
  int fd = OpenToWarm(folder->Fd, name, trailerAt, cached);
  if (fd < 0)
    return false;
  io_uring_sqe* sqe = trailerAt < 0 ? nullptr : ::io_uring_get_sqe(&ring.Queue);
  if (sqe == nullptr) {
    ::close(fd);
    return cached;
  }
  int index = ring.Free.back();
  ring.Free.pop_back();
  Ring::Slot& slot = ring.Slots[static_cast<std::size_t>(index)];
  slot.Fd = fd;
  slot.Batch = ring.Batch;
  ::io_uring_prep_read(sqe, fd, slot.Trailer, TrailerBytes, static_cast<std::uint64_t>(trailerAt));
  ::io_uring_sqe_set_data64(sqe, static_cast<__u64>(index));
  ++ring.Pending;
  ++ring.InFlight;
  if (ring.Pending >= SubmitBatch)
    ring.Submit();
  // Known only for earlier files: whether the reads just finished waited.
  return cached && ring.Misses == misses;
}

void ReadAhead::Work()
{
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workAvailable_.wait(lock, [this] { return stop_.load() || !items_.empty(); });
      if (stop_.load())
        return;
      item = std::move(items_.front());
      items_.pop_front();
    }
    // A file the walk has already reached needs no warming.
    if (!item.subfolder && item.index < listed_.load(std::memory_order_relaxed))
      continue;
    bool cached = Warm(item);
    if (item.subfolder)
      continue;
    CountWarmed(cached);
  }
}

} // namespace melvanta
