#include "list/fetch_stage.h"

#include "list/file_row.h"
#include "list/scan_folder.h"
#include "runtime/dir_search.h"
#include "runtime/io_error.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>

namespace melvanta {

namespace {

// Slots in the window: far enough ahead for many requests in flight, near
// enough that the outcomes stay small.
constexpr std::size_t WindowSlots = 1024;
// Folder descriptors the stage holds at most, and those it leaves to the
// walk and the list beside what it counts as open now.
constexpr int MostFolders = 256;
constexpr int KeptForTheRun = 16;
// Slots queued before the workers are told.
constexpr std::uint64_t PublishEvery = 16;
// Folders waiting to be read into listings ahead of the walker.
constexpr std::size_t MostFolderReads = 256;
// Listings kept for the walk: a bound on their count and their bytes.
constexpr std::size_t MostListings = 1024;
constexpr std::size_t MostListingBytes = 8 * 1024 * 1024;
// Queued files per running worker above which another is woken.
constexpr std::uint64_t WorkPerWorker = 16;
// Times an idle thread yields its core before it sleeps.
constexpr int IdleYields = 16;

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
  const long spare = static_cast<long>(limit.rlim_cur) - OpenDescriptors() - MostFolderDescriptorsOfWalk() - KeptForTheRun;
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
  ListingReader Reader; // the folder's listing, read once
  DirSearch Dir{Reader}; // open while a slot or the walker needs it
  std::string PathWithSlash;
  std::atomic<bool> Listed{false}; // all its files are in the window
  dev_t Dev = 0;
  ino_t Ino = 0;
};

struct FetchStage::Slot {
  std::atomic<int> Status{Empty};
  std::shared_ptr<Folder> Where;
  std::string Name;
  FetchedFile Outcome;
};

FetchStage::FetchStage(int jobs, const ReadPlan& plan, int rootFd, std::string rootPathWithSlash, std::string mask)
  : plan_(plan), mask_(std::move(mask))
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
  jobs_ = jobs;
  // A stop signal must reach the walk's thread, which waits for it on the
  // list's output: the stage's threads take none.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    workers_.reserve(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i)
      workers_.emplace_back([this] { Work(); });
    walker_ = std::thread([this] {
      Walk(root_, 0);
      root_.reset();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the walk reads every file itself.
    Stop();
    slots_.reset();
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
  folderReads_.clear();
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
  folder->Reader.Use(ListingOf(*folder));
  if (dir.First(mask_, Attr::AnyButDirectory)) {
    const std::uint64_t key = FolderKey(folder->Dev, folder->Ino);
    std::uint64_t index = 0;
    do {
      // The files the walk is at, or about to read itself, are passed over.
      const bool passed = walkAtFolder_.load(std::memory_order_relaxed) == key &&
                          index < walkAtFile_.load(std::memory_order_relaxed) + SkipAhead();
      ++index;
      if (!passed && !Enqueue(folder, dir.Name()))
        return;
    } while (dir.Next());
  }
  Publish();
  folder->Listed.store(true, std::memory_order_release);
  if (!WaitForDecision())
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
  QueueFolderReads(folder, names);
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

// Whether the walk goes into subfolders, once it has first said; false on
// a stop. Asking the host would be a call the walk does not make.
bool FetchStage::WaitForDecision()
{
  if (subfolders_.load() == Undecided) {
    std::unique_lock lock(mutex_);
    walkerWaits_.store(ForDecision);
    walkerWake_.wait(lock, [&] { return stop_.load() || subfolders_.load() != Undecided; });
    walkerWaits_.store(ForNothing);
  }
  return subfolders_.load() == Into && !stop_.load();
}

void FetchStage::SetSubfolders(bool subfolders) noexcept
{
  subfolders_.store(subfolders ? Into : NotInto);
  if (walkerWaits_.load() == ForDecision) {
    std::lock_guard lock(mutex_);
    walkerWake_.notify_one();
  }
}

// Waits until the stage may open one more folder; false on a stop.
bool FetchStage::WaitForFolderRoom()
{
  if (openFolders_.load() < maxFolders_)
    return true;
  std::unique_lock lock(mutex_);
  walkerWaits_.store(ForFolders);
  walkerWake_.wait(lock, [&] { return stop_.load() || openFolders_.load() <= FolderLowWater(); });
  walkerWaits_.store(ForNothing);
  return !stop_.load();
}

// Puts one file in the window, waiting for room; false on a stop.
bool FetchStage::Enqueue(const std::shared_ptr<Folder>& folder, std::string_view name)
{
  if (pending_ - head_.load() >= capacity_) {
    Publish();
    std::unique_lock lock(mutex_);
    walkerWaits_.store(ForRoom);
    // Until a good part of the window is free: each wait costs two switches.
    walkerWake_.wait(lock, [&] { return stop_.load() || pending_ - head_.load() <= LowWater(); });
    walkerWaits_.store(ForNothing);
  }
  if (stop_.load(std::memory_order_relaxed))
    return false;
  Slot& slot = slots_[pending_ & (capacity_ - 1)];
  ClearForReuse(slot);
  slot.Where = folder;
  slot.Name.assign(name);
  slot.Status.store(Queued, std::memory_order_release);
  // Handed over a few at a time: each handing wakes threads.
  if (++pending_ - tail_.load(std::memory_order_relaxed) >= PublishEvery)
    Publish();
  return true;
}

// Makes the queued slots visible to the workers and the walk.
void FetchStage::Publish()
{
  if (pending_ == tail_.load(std::memory_order_relaxed))
    return;
  {
    std::lock_guard lock(mutex_);
    tail_.store(pending_, std::memory_order_release);
  }
  WakeWorkerIfBehind(claim_.load());
}

// A worker is woken when the queued files outnumber what the running ones
// keep up with: where files are cached, one or two workers keep up and the
// rest sleep; where each waits for the disk or the network, they all run.
void FetchStage::WakeWorkerIfBehind(std::uint64_t claim) noexcept
{
  const int idle = idleWorkers_.load(std::memory_order_relaxed);
  if (idle == 0)
    return;
  const std::uint64_t queued = tail_.load(std::memory_order_relaxed) - std::min(claim, tail_.load(std::memory_order_relaxed));
  const auto running = static_cast<std::uint64_t>(jobs_ - idle);
  if (queued > 0 && (running == 0 || queued > WorkPerWorker * running))
    workAvailable_.notify_one();
}

// The slot's status once no thread is fetching it. A fetch of a cached
// file takes microseconds: the core is given away a few times before a
// sleep, which costs more.
int FetchStage::WaitWhileWorking(Slot& slot) noexcept
{
  int status = slot.Status.load(std::memory_order_acquire);
  for (int i = 0; status == Working && i < IdleYields; ++i) {
    std::this_thread::yield();
    status = slot.Status.load(std::memory_order_acquire);
  }
  while (status == Working) {
    slot.Status.wait(Working, std::memory_order_acquire);
    status = slot.Status.load(std::memory_order_acquire);
  }
  return status;
}

// A slot the window has left behind: a worker may still be fetching it for
// a walk that passed it by.
void FetchStage::ClearForReuse(Slot& slot) noexcept
{
  if (WaitWhileWorking(slot) != Empty)
    Retire(slot);
}

void FetchStage::Work()
{
  for (;;) {
    if (ReadNextFolder() || FetchNext())
      continue;
    // Where files are cached the walker queues more within microseconds:
    // a worker gives its core away a few times before it sleeps, since a
    // sleep and a wake cost more than the file.
    bool more = false;
    for (int i = 0; i < IdleYields && !more && !stop_.load(std::memory_order_relaxed); ++i) {
      std::this_thread::yield();
      more = claim_.load(std::memory_order_relaxed) < tail_.load(std::memory_order_relaxed);
    }
    if (more)
      continue;
    std::unique_lock lock(mutex_);
    ++idleWorkers_;
    workAvailable_.wait(lock, [&] {
      return stop_.load() || !folderReads_.empty() || claim_.load() < tail_.load(std::memory_order_relaxed);
    });
    --idleWorkers_;
    if (stop_.load())
      return;
  }
}

// The walker reads one folder at a time; on a cold disk or a share each
// read waits, so the workers read the folders it is about to reach, many
// at once, into listings that it and then the walk search. The latest
// found go first: they are the ones the walk reaches soonest.
void FetchStage::QueueFolderReads(const std::shared_ptr<Folder>& parent, const std::vector<std::string>& names)
{
  if (names.size() < 2)
    return; // the first the walker reads at once itself
  std::size_t wake;
  {
    std::lock_guard lock(mutex_);
    const std::size_t room = MostFolderReads - std::min(MostFolderReads, folderReads_.size());
    const std::size_t count = std::min(room, names.size() - 1);
    for (std::size_t i = count; i > 0; --i)
      folderReads_.push_front(FolderRead{parent, names[i]});
    wake = std::min<std::size_t>(count, static_cast<std::size_t>(idleWorkers_.load()));
  }
  for (; wake > 0; --wake)
    workAvailable_.notify_one();
}

bool FetchStage::ReadNextFolder()
{
  FolderRead read;
  {
    std::lock_guard lock(mutex_);
    if (folderReads_.empty())
      return false;
    read = std::move(folderReads_.front());
    folderReads_.pop_front();
  }
  // Read once, for the walker and then the walk.
  int fd = ::openat(read.Parent->Dir.Fd(), read.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    const ListingKey key{st.st_dev, st.st_ino};
    if (FindListing(key) == nullptr)
      KeepListing(key, ReadListing(fd));
  }
  if (fd >= 0)
    ::close(fd);
  return true;
}

// Claims the first slot no one has begun and fetches it; false when every
// queued slot has been claimed.
bool FetchStage::FetchNext()
{
  for (;;) {
    std::uint64_t claim = claim_.load();
    const std::uint64_t head = head_.load();
    if (claim < head) {
      claim_.compare_exchange_weak(claim, head); // the walk has passed these
      continue;
    }
    if (claim >= tail_.load(std::memory_order_acquire))
      return false;
    if (!claim_.compare_exchange_weak(claim, claim + 1))
      continue;
    WakeWorkerIfBehind(claim + 1);
    Slot& slot = slots_[claim & (capacity_ - 1)];
    int queued = Queued;
    if (slot.Status.compare_exchange_strong(queued, Working, std::memory_order_acquire))
      Fetch(slot);
    return true;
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
    outcome.OpenErrno = err;
  } else {
    try {
      if (!plan_.Read(file, slot.Name, outcome, &budget_))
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

// Looks through the window for `name` in the walk's folder, waiting for the
// walker while it may still queue it: false when it never will.
bool FetchStage::Find(std::string_view name, std::uint64_t& at)
{
  // A walker just behind the walk is given its core a few times; the walk
  // never sleeps for it. A walker further behind queues from a little past
  // where the walk is when it comes to the walk's folder (SkipAhead), so it
  // soon leads again while the walk reads the files on its way itself.
  for (int yields = 0;; ++yields) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    at = walkFolder_ != nullptr ? head : std::max(head, searchedTo_);
    for (; at < tail; ++at) {
      const Slot& slot = slots_[at & (capacity_ - 1)];
      if (walkFolder_ == nullptr && SameFolder(*slot.Where))
        walkFolder_ = slot.Where;
      if (slot.Where == walkFolder_ && slot.Name == name)
        return true;
    }
    if (walkFolder_ == nullptr)
      searchedTo_ = tail;
    // Every file of the folder had been queued: this one will not come.
    if (walkFolder_ != nullptr && walkFolder_->Listed.load(std::memory_order_acquire) &&
        tail_.load(std::memory_order_acquire) == tail)
      return false;
    if (yields == IdleYields || walkerWaits_.load() != ForNothing)
      return false;
    std::this_thread::yield();
  }
}

// The listing of a folder the walker has opened: read ahead by a worker,
// or now.
std::shared_ptr<const FolderListing> FetchStage::ListingOf(Folder& folder)
{
  const ListingKey key{folder.Dev, folder.Ino};
  std::shared_ptr<const FolderListing> listing = FindListing(key);
  if (listing == nullptr) {
    listing = ReadListing(folder.Dir.Fd());
    KeepListing(key, listing);
  }
  return listing;
}

std::shared_ptr<const FolderListing> FetchStage::FindListing(const ListingKey& key)
{
  std::lock_guard lock(listingsMutex_);
  auto found = listings_.find(key);
  return found != listings_.end() ? found->second : nullptr;
}

void FetchStage::KeepListing(const ListingKey& key, std::shared_ptr<const FolderListing> listing)
{
  std::lock_guard lock(listingsMutex_);
  if (listing->Bytes() > MostListingBytes / 4 || !listings_.emplace(key, listing).second)
    return;
  listingBytes_ += listing->Bytes();
  listingOrder_.push_back(key);
  // Those the walk never took, because the tree changed or it went
  // elsewhere, go first.
  while (listingBytes_ > MostListingBytes || listings_.size() > MostListings || listingOrder_.size() > 2 * MostListings) {
    auto oldest = listings_.find(listingOrder_.front());
    listingOrder_.pop_front();
    if (oldest != listings_.end()) {
      listingBytes_ -= oldest->second->Bytes();
      listings_.erase(oldest);
    }
  }
}

std::shared_ptr<const FolderListing> FetchStage::TakeListing(dev_t dev, ino_t ino)
{
  std::lock_guard lock(listingsMutex_);
  auto found = listings_.find(ListingKey{dev, ino});
  if (found == listings_.end())
    return nullptr;
  std::shared_ptr<const FolderListing> listing = std::move(found->second);
  listingBytes_ -= listing->Bytes();
  listings_.erase(found);
  return listing;
}

FetchedFolderReader::Search* FetchedFolderReader::Find(DIR* dir) noexcept
{
  for (Search& search : searches_)
    if (search.Dir == dir)
      return &search;
  return nullptr;
}

void FetchedFolderReader::Rewind(DIR* dir)
{
  struct stat st;
  if (stage_ == nullptr || ::fstat(::dirfd(dir), &st) != 0) {
    inner_.Rewind(dir);
    return;
  }
  // The same folder searched again (its subfolders after its files) is
  // searched in the same listing; a DIR is known by its address only as
  // long as it is open, so the folder is told by its device and inode.
  Search* search = Find(dir);
  if (search != nullptr && search->Dev == st.st_dev && search->Ino == st.st_ino && search->Cursor.Holds()) {
    search->Cursor.Rewind();
    return;
  }
  std::shared_ptr<const FolderListing> listing = stage_->TakeListing(st.st_dev, st.st_ino);
  if (listing == nullptr) {
    if (search != nullptr)
      search->Cursor.Start(nullptr);
    inner_.Rewind(dir);
    return;
  }
  if (search == nullptr) {
    search = &searches_.emplace_back();
    search->Dir = dir;
  }
  search->Dev = st.st_dev;
  search->Ino = st.st_ino;
  search->Cursor.Start(std::move(listing));
}

void FetchedFolderReader::Closing(DIR* dir) noexcept
{
  inner_.Closing(dir);
  for (auto it = searches_.begin(); it != searches_.end(); ++it) {
    if (it->Dir == dir) {
      searches_.erase(it);
      return;
    }
  }
}

const dirent* FetchedFolderReader::Read(DIR* dir)
{
  Search* search = Find(dir);
  if (search != nullptr && search->Cursor.Holds())
    return search->Cursor.Next();
  return inner_.Read(dir);
}

std::uint64_t FetchStage::FolderKey(dev_t dev, ino_t ino) noexcept
{
  return (static_cast<std::uint64_t>(ino) * 0x9E3779B97F4A7C15u) ^ static_cast<std::uint64_t>(dev) ^ 1u;
}

// Whether the walker waits for the walk to move on from `head`, as
// opposed to having been told it may go on, or not waiting at all.
bool FetchStage::WalkerWaitsForWalk(std::uint64_t head) const noexcept
{
  switch (walkerWaits_.load()) {
  case ForRoom: return tail_.load(std::memory_order_relaxed) - head > LowWater();
  case ForFolders: return openFolders_.load() > FolderLowWater();
  case ForDecision: return subfolders_.load() == Undecided;
  default: return false;
  }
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
    walkFolder_.reset();
    searchedTo_ = head_.load(std::memory_order_relaxed);
    walkFiles_ = 0;
    walkAtFolder_.store(FolderKey(st.st_dev, st.st_ino), std::memory_order_relaxed);
  }
  walkAtFile_.store(walkFiles_++, std::memory_order_relaxed);

  // The file is looked for among the slots of its folder. Those before it
  // are for files the walk has passed by, or that it will never meet.
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  std::uint64_t at = 0;
  if (!Find(name, at))
    return nullptr;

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
  // While a worker fetches it, the walk fetches the next file no one has
  // begun: where the files are cached, that is work for both cores.
  while (status == Working && FetchNext())
    status = slot.Status.load(std::memory_order_acquire);
  status = WaitWhileWorking(slot);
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
  if (WalkerWaitsForWalk(taken_ + 1) == false && walkerWaits_.load() != ForNothing) {
    std::lock_guard lock(mutex_);
    walkerWake_.notify_one();
  }
}

} // namespace melvanta
