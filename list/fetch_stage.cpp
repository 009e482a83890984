#include "list/fetch_stage.h"

#include "list/file_row.h"
#include "list/scan_folder.h"
#include "runtime/dir_search.h"
#include "runtime/io_error.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace melvanta {

namespace {

// Slots in the window: far enough ahead for many requests in flight, near
// enough that the outcomes stay small.
constexpr std::size_t WindowSlots = 1024;
// Folder descriptors the stage holds at most, and those it leaves to the
// walk and the list beside what it counts as open now.
constexpr int MostFolders = 64;
constexpr int KeptForTheRun = 16;

// Descriptors open in the process now.
int OpenDescriptors()
{
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir))
      count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

// The descriptors a run can spare for the stage beside those open now, what
// the walk may take and what the list needs.
int SpareDescriptors()
{
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return MostFolders * 2;
  const long spare = static_cast<long>(limit.rlim_cur) - OpenDescriptors() - WalkFolderDescriptors() - KeptForTheRun;
  return static_cast<int>(std::clamp(spare, 0L, 4096L));
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

} // namespace

struct FetchStage::Folder {
  explicit Folder(std::atomic<int>& open) : Open(open) { Open.fetch_add(1); }
  ~Folder() { Open.fetch_sub(1); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::atomic<int>& Open;
  DirSearch Dir; // open while a slot or the walker needs it
  std::string PathWithSlash;
  dev_t Dev = 0;
  ino_t Ino = 0;
};

struct FetchStage::Slot {
  std::atomic<int> Status{Empty};
  std::shared_ptr<Folder> Where;
  std::string Name;
  FetchedFile Outcome;
};

FetchStage::FetchStage(int jobs, const ReadPlan& plan, int rootFd, std::string rootPathWithSlash, std::string mask,
                       bool subfolders)
  : plan_(plan), mask_(std::move(mask)), subfolders_(subfolders)
{
  // Each worker holds one file at a time; the rest goes to folders.
  const int spare = SpareDescriptors();
  jobs = std::min(jobs, spare / 2);
  maxFolders_ = std::min(MostFolders, spare - jobs);
  if (jobs < 1 || maxFolders_ < 2)
    return;
  root_ = std::make_shared<Folder>(openFolders_);
  try {
    // A search of its own, from the first entry, over the same folder.
    if (root_->Dir.OpenAt(rootFd, ".") != 0)
      return;
  } catch (const IoError&) {
    return;
  }
  struct stat st;
  if (::fstat(root_->Dir.Fd(), &st) != 0)
    return;
  root_->Dev = st.st_dev;
  root_->Ino = st.st_ino;
  root_->PathWithSlash = std::move(rootPathWithSlash);

  capacity_ = WindowSlots;
  slots_ = std::make_unique<Slot[]>(capacity_);
  walker_ = std::thread([this] {
    Walk(root_, 0);
    root_.reset();
  });
  workers_.reserve(static_cast<std::size_t>(jobs));
  for (int i = 0; i < jobs; ++i)
    workers_.emplace_back([this] { Work(); });
}

FetchStage::~FetchStage() { Stop(); }

void FetchStage::Stop() noexcept
{
  {
    std::lock_guard lock(mutex_);
    stop_.store(true);
  }
  walkerWake_.notify_all();
  workAvailable_.notify_all();
  if (walker_.joinable())
    walker_.join();
  for (std::thread& worker : workers_)
    worker.join();
  workers_.clear();
  // What the threads left in the window goes with them: its folders'
  // descriptors are closed here, before the list is.
  for (std::size_t i = 0; slots_ && i < capacity_; ++i) {
    slots_[i].Where.reset();
    slots_[i].Outcome.Clear();
  }
  root_.reset();
}

// The walker's thread: the walk's order, with the rules the walk follows.
void FetchStage::Walk(const std::shared_ptr<Folder>& folder, int depth)
{
  DirSearch& dir = folder->Dir;
  if (dir.First(mask_, Attr::AnyButDirectory)) {
    do {
      if (!Enqueue(folder, dir.Name()))
        return;
    } while (dir.Next());
  }
  if (!subfolders_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed))
    return;
  // The names first: the folder's own search is free again for the files'
  // opening, and the stage is only ever ahead of the walk's own reading.
  std::vector<std::string> names;
  for (bool found = dir.First("*.*", Attr::AnyFile); found; found = dir.Next())
    if (!IsDotEntry(dir.Name()) && dir.IsPlainDirectory())
      names.emplace_back(dir.Name());
  // Deeper than its descriptors reach, the stage leaves the files to the walk.
  if (depth + 2 >= maxFolders_)
    return;
  for (const std::string& name : names) {
    if (!WaitForFolderRoom())
      return;
    auto sub = std::make_shared<Folder>(openFolders_);
    try {
      if (sub->Dir.OpenAt(dir.Fd(), name.c_str()) != 0)
        continue;
    } catch (const IoError&) {
      continue; // out of descriptors: the walk reads these files itself
    }
    struct stat st;
    if (::fstat(sub->Dir.Fd(), &st) != 0)
      continue;
    sub->Dev = st.st_dev;
    sub->Ino = st.st_ino;
    sub->PathWithSlash.assign(folder->PathWithSlash).append(name) += '/';
    Walk(sub, depth + 1);
    if (stop_.load(std::memory_order_relaxed))
      return;
  }
}

// Waits until the stage may open one more folder; false on a stop.
bool FetchStage::WaitForFolderRoom()
{
  if (openFolders_.load() < maxFolders_)
    return true;
  std::unique_lock lock(mutex_);
  walkerWaiting_.store(true);
  walkerWake_.wait(lock, [&] {
    return stop_.load() || openFolders_.load() < maxFolders_;
  });
  walkerWaiting_.store(false);
  return !stop_.load();
}

// Puts one file in the window, waiting for room; false on a stop.
bool FetchStage::Enqueue(const std::shared_ptr<Folder>& folder, std::string_view name)
{
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load() >= capacity_) {
    std::unique_lock lock(mutex_);
    walkerWaiting_.store(true);
    walkerWake_.wait(lock, [&] { return stop_.load() || tail - head_.load() < capacity_; });
    walkerWaiting_.store(false);
  }
  if (stop_.load(std::memory_order_relaxed))
    return false;
  Slot& slot = slots_[tail & (capacity_ - 1)];
  ClearForReuse(slot);
  slot.Where = folder;
  slot.Name.assign(name);
  slot.Status.store(Queued, std::memory_order_release);
  bool wake;
  {
    std::lock_guard lock(mutex_);
    tail_.store(tail + 1, std::memory_order_release);
    wake = idleWorkers_ > 0;
  }
  if (wake)
    workAvailable_.notify_one();
  return true;
}

// A slot the window has left behind: a worker may still be fetching it for
// a walk that passed it by.
void FetchStage::ClearForReuse(Slot& slot) noexcept
{
  int status = slot.Status.load(std::memory_order_acquire);
  while (status == Working) {
    slot.Status.wait(Working, std::memory_order_acquire);
    status = slot.Status.load(std::memory_order_acquire);
  }
  if (status != Empty)
    Retire(slot);
}

void FetchStage::Work()
{
  for (;;) {
    std::uint64_t index;
    {
      std::unique_lock lock(mutex_);
      claim_ = std::max(claim_, head_.load());
      if (claim_ >= tail_.load(std::memory_order_relaxed) && !stop_.load()) {
        ++idleWorkers_;
        workAvailable_.wait(lock, [&] { return stop_.load() || claim_ < tail_.load(std::memory_order_relaxed); });
        --idleWorkers_;
      }
      if (stop_.load())
        return;
      claim_ = std::max(claim_, head_.load());
      if (claim_ >= tail_.load(std::memory_order_relaxed))
        continue;
      index = claim_++;
    }
    Slot& slot = slots_[index & (capacity_ - 1)];
    int queued = Queued;
    if (slot.Status.compare_exchange_strong(queued, Working, std::memory_order_acquire))
      Fetch(slot);
  }
}

// Opens and reads one queued file, as the walk would at its turn. A file
// the walk must see for itself (one under a lease, which the walk waits
// for; one the process had no descriptor for) is left to it.
void FetchStage::Fetch(Slot& slot) noexcept
{
  FetchedFile& outcome = slot.Outcome;
  ReadOnlyFile file;
  int status = Fetched;
  int err = file.TryOpenAt(slot.Where->Dir.Fd(), slot.Name.c_str());
  if (err == EWOULDBLOCK || err == EMFILE || err == ENFILE || err == EINTR) {
    status = Unfetched;
  } else if (err != 0) {
    outcome.FailedAt = FetchStep::Open;
    outcome.Errno = err;
  } else {
    try {
      if (!plan_.Read(file, outcome, &budget_))
        status = Unfetched;
    } catch (...) {
      status = Unfetched;
    }
  }
  if (status == Unfetched) {
    budget_.Give(outcome.Held);
    outcome.Clear();
  }
  slot.Status.store(status, std::memory_order_release);
  slot.Status.notify_all();
}

// Gives back what a slot holds; the walk's thread, or the walker's for a
// slot left behind.
void FetchStage::Retire(Slot& slot) noexcept
{
  budget_.Give(slot.Outcome.Held);
  slot.Outcome.Clear();
  slot.Where.reset();
  slot.Status.store(Empty, std::memory_order_relaxed);
}

bool FetchStage::SameFolder(const Folder& folder) const noexcept
{
  return folder.Dev == walkDev_ && folder.Ino == walkIno_ && folder.PathWithSlash == walkPath_;
}

const FetchedFile* FetchStage::Take(const ListedFolder& listed, std::string_view name)
{
  if (slots_ == nullptr)
    return nullptr;
  if (listed.PathWithSlash != walkPath_) {
    struct stat st;
    if (::fstat(listed.Fd, &st) != 0)
      return nullptr;
    walkPath_ = listed.PathWithSlash;
    walkDev_ = st.st_dev;
    walkIno_ = st.st_ino;
    walkFolder_ = nullptr;
    searchedTo_ = head_.load(std::memory_order_relaxed);
  }

  // The file is looked for among the slots of its folder. Those before it
  // are for files the walk has passed by, or that it will never meet.
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  const std::uint64_t tail = tail_.load(std::memory_order_acquire);
  std::uint64_t at = walkFolder_ != nullptr ? head : std::max(head, searchedTo_);
  const Folder* last = nullptr;
  bool found = false;
  for (; at < tail; ++at) {
    const Slot& slot = slots_[at & (capacity_ - 1)];
    const Folder* where = slot.Where.get();
    if (where != last) {
      last = where;
      if (walkFolder_ == nullptr && SameFolder(*where))
        walkFolder_ = where;
    }
    if (where == walkFolder_ && slot.Name == name) {
      found = true;
      break;
    }
  }
  if (!found) {
    if (walkFolder_ == nullptr)
      searchedTo_ = tail;
    return nullptr;
  }

  for (std::uint64_t i = head; i < at; ++i) {
    Slot& passed = slots_[i & (capacity_ - 1)];
    int queued = Queued;
    if (passed.Status.compare_exchange_strong(queued, Working, std::memory_order_acquire))
      Retire(passed);
    else if (passed.Status.load(std::memory_order_acquire) != Working)
      Retire(passed);
    // One still being fetched is the walker's to clear when it comes round.
  }
  head_.store(at);
  taken_ = at;

  Slot& slot = slots_[at & (capacity_ - 1)];
  int status = Queued;
  if (slot.Status.compare_exchange_strong(status, Working, std::memory_order_acquire)) {
    // Not yet begun: the walk's own turn has come, so it fetches it here.
    Fetch(slot);
    status = slot.Status.load(std::memory_order_acquire);
  }
  for (int spins = 0; status == Working && spins < 256; ++spins) {
    __builtin_ia32_pause();
    status = slot.Status.load(std::memory_order_acquire);
  }
  while (status == Working) {
    slot.Status.wait(Working, std::memory_order_acquire);
    status = slot.Status.load(std::memory_order_acquire);
  }
  holding_ = true;
  if (status == Unfetched) {
    Done();
    return nullptr;
  }
  return &slot.Outcome;
}

void FetchStage::Done() noexcept
{
  if (!holding_)
    return;
  holding_ = false;
  Retire(slots_[taken_ & (capacity_ - 1)]);
  head_.store(taken_ + 1);
  if (walkerWaiting_.load()) {
    std::lock_guard lock(mutex_);
    walkerWake_.notify_one();
  }
}

} // namespace melvanta
