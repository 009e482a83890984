#include "list/fetch_stage.h"

#include "list/choices.h"
#include "list/list_names.h"
#include "list/tagged_row.h"
#include "list/walker.h"
#include "runtime/dir_search.h"
#include "runtime/io_error.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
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
// How far ahead of its file the walk waits, when it waits for one.
constexpr std::uint64_t WaitAhead = 8;
// Folders the walk has left that wait for the walker to close them.
constexpr std::size_t MostLeftBehind = 16;
// Queued files per running worker above which another is woken.
constexpr std::uint64_t WorkPerWorker = 16;

// How far `to` is past `from`: the walk may read files itself before the
// walker has queued them, so either may lead.
constexpr std::uint64_t Past(std::uint64_t to, std::uint64_t from) noexcept { return to > from ? to - from : 0; }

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

// The cores the process may run on (taskset, a container's share).
int UsableCores()
{
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  return CPU_COUNT(&set);
}

} // namespace

struct FetchStage::Folder {
  explicit Folder(std::atomic<int>& open) : Open(open) { Open.fetch_add(1); }
  ~Folder() { Open.fetch_sub(1); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::atomic<int>& Open;
  ListingReader Reader; // reads Listing, for the walker and then the walk
  DirSearch Dir{Reader}; // open while a slot or the walker needs it
  std::shared_ptr<const FolderListing> Listing;
  std::string PathWithSlash;
  std::string ListPathWithSlash; // as the walk lists it, when records are made ahead
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool FilesQueued = false; // under the stage's mutex: all its files are in the window
};

struct FetchStage::Slot {
  std::atomic<int> Status{Empty};
  std::shared_ptr<Folder> Where;
  std::string Name;
  FetchedFile Outcome;
  // Its record but the number, made by the thread that fetched it.
  bool HasRecord = false;
  std::string Record;
  std::size_t NumberAt = std::string::npos;
};

// A subfolder read ahead by a worker, for the walker to take at its turn:
// the i-th folder to enter of a folder is the i-th read queued for it.
struct FetchStage::FolderRead {
  std::shared_ptr<Folder> Parent;
  std::string Name;
  std::atomic<int> Status{Queued};
  // The folder as the worker opened it, for the walker to take over
  // instead of opening it again: on a share each opening is a round trip.
  std::shared_ptr<Folder> Opened;
  // Or only what it read of it, and which folder that was.
  std::shared_ptr<const FolderListing> Listing;
  dev_t Dev = 0;
  ino_t Ino = 0;
};

FetchStage::FetchStage(int jobs, const ReadPlan& plan, int rootFd, std::string rootPathWithSlash, std::string mask,
                       FolderReader* folders, const ListChoices* records)
  : plan_(plan), mask_(std::move(mask)), folders_(folders), records_(records)
{
  // Each worker holds one file at a time; the rest goes to folders.
  const int spare = SpareDescriptors();
  const int cores = UsableCores();
  spareCores_ = records_ != nullptr ? cores - 2 : 0;
  firstJobs_ = FirstJobsOn(cores);
  mostJobs_ = std::min(jobs == 0 ? MostJobs : jobs, spare / 2);
  jobs = std::min(jobs == 0 ? firstJobs_ : jobs, mostJobs_);
  maxFolders_ = std::min(MostFolders, spare - mostJobs_);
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
  rootSize_ = root_->PathWithSlash.size();

  capacity_ = WindowSlots;
  slots_ = std::make_unique<Slot[]>(capacity_);
  // A stop signal must reach the walk's thread, which waits for it on the
  // list's output: the stage's threads take none.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    workers_.reserve(static_cast<std::size_t>(mostJobs_));
    for (int i = 0; i < jobs; ++i) {
      workers_.emplace_back([this] { Work(); });
      jobs_.fetch_add(1);
    }
    walker_ = std::thread([this] {
      // A relative list's paths start below the chosen folder.
      if (records_ != nullptr && !records_->Relative)
        AppendListPath(root_->ListPathWithSlash, root_->PathWithSlash, records_->Encoding, records_->TrailerCharset);
      root_->Listing = ReadListing(root_->Dir.Fd(), folders_);
      Walk(root_, 0);
      root_.reset();
      std::lock_guard lock(mutex_);
      walkerDone_ = true;
      folderHandedOver_.notify_one();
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
  slotQueued_.notify_all();
  if (walker_.joinable())
    walker_.join();
  for (std::thread& worker : workers_)
    worker.join();
  workers_.clear();
  folderReads_.clear();
  entered_.clear();
  leftBehind_.clear();
  walkFolder_.reset();
  // What the threads left in the window goes with them: its folders'
  // descriptors are closed here, before the list is.
  for (std::size_t i = 0; slots_ && i < capacity_; ++i) {
    slots_[i].Where.reset();
    slots_[i].Outcome.Clear();
  }
  root_.reset();
}

// The walk and the stage no longer meet the same files: the walk goes on
// alone, and what the stage holds is given back now.
void FetchStage::Part() noexcept
{
  parted_ = true;
  Stop();
}

// The walker's thread: the walk's rules, in the walk's order.
void FetchStage::Walk(const std::shared_ptr<Folder>& folder, int depth)
{
  DirSearch& dir = folder->Dir;
  folder->Reader.Use(folder->Listing);
  HandOver(folder);
  if (FirstFileOfRun(dir, mask_)) {
    do {
      if (!Enqueue(folder, dir.Name()))
        return;
    } while (dir.Next());
  }
  Publish();
  {
    std::lock_guard lock(mutex_);
    folder->FilesQueued = true;
    if (walkWaits_)
      slotQueued_.notify_one();
  }
  if (!WaitForDecision())
    return;
  // The names first: the folder's own search is free again for the files'
  // opening.
  std::vector<std::string> names;
  for (bool found = FirstSubfolderEntry(dir); found; found = dir.Next())
    if (IsFolderToEnter(dir))
      names.emplace_back(dir.Name());
  // Deeper than its descriptors reach, the stage cannot follow the walk;
  // the walk parts from it there.
  if (depth + 2 >= maxFolders_)
    return;
  const std::vector<std::shared_ptr<FolderRead>> reads = QueueFolderReads(folder, names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::shared_ptr<Folder> sub;
    try {
      sub = OpenSubfolder(*reads[i]);
    } catch (const IoError&) {
      return; // out of descriptors: the walk parts from the stage here
    }
    if (stop_.load(std::memory_order_relaxed))
      return;
    if (sub == nullptr)
      continue; // the walk cannot open it either
    sub->PathWithSlash.assign(folder->PathWithSlash).append(names[i]) += '/';
    if (records_ != nullptr) {
      sub->ListPathWithSlash.assign(folder->ListPathWithSlash);
      AppendListName(sub->ListPathWithSlash, names[i], records_->Encoding, records_->TrailerCharset);
      sub->ListPathWithSlash += '/';
    }
    Walk(sub, depth + 1);
    if (stop_.load(std::memory_order_relaxed))
      return;
  }
}

// The walker has entered `folder`: it is the walk's next folder to take.
void FetchStage::HandOver(const std::shared_ptr<Folder>& folder)
{
  std::vector<std::shared_ptr<Folder>> behind;
  {
    std::lock_guard lock(mutex_);
    entered_.push_back(folder);
    folderHandedOver_.notify_one();
    behind.swap(leftBehind_);
  }
  // Closed here, outside the lock.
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
  // The folders the walk left go first; from now on the walk closes them
  // itself.
  std::vector<std::shared_ptr<Folder>> behind;
  behind.swap(leftBehind_);
  lock.unlock();
  behind.clear();
  lock.lock();
  folderHandedOver_.notify_one();
  walkerWake_.wait(lock, [&] { return stop_.load() || openFolders_.load() <= FolderLowWater(); });
  walkerWaits_.store(ForNothing);
  return !stop_.load();
}

// Puts the next file in the window, waiting for room; false on a stop.
bool FetchStage::Enqueue(const std::shared_ptr<Folder>& folder, std::string_view name)
{
  if (Past(pending_, head_.load()) >= capacity_) {
    Publish();
    std::unique_lock lock(mutex_);
    walkerWaits_.store(ForRoom);
    // Until a good part of the window is free: each wait costs two switches.
    walkerWake_.wait(lock, [&] { return stop_.load() || Past(pending_, head_.load()) <= LowWater(); });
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
    if (walkWaits_)
      slotQueued_.notify_one();
  }
  WakeWorkerIfBehind(claim_.load(), true);
}

// The walker's thread: one more worker, while the threads and descriptors
// allow and the reads wait for their medium. It takes no signal, as the walker does not.
bool FetchStage::StartWorker() noexcept
{
  if (!StartsWorker(jobs_.load(), mostJobs_, firstJobs_, lastReadWaited_.load(std::memory_order_relaxed),
                    walkWaited_.load(std::memory_order_relaxed), spareCores_))
    return false;
  try {
    workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    mostJobs_ = jobs_.load(); // no more threads to be had
    return false;
  }
  jobs_.fetch_add(1);
  return true;
}

// A worker is woken when the queued files outnumber what the running ones
// keep up with: where files are cached, one or two workers keep up and the
// rest sleep; where each waits for the disk or the network, they all run,
// and when none is left to wake, the walker (`mayStart`) starts another.
void FetchStage::WakeWorkerIfBehind(std::uint64_t claim, bool mayStart) noexcept
{
  const int idle = idleWorkers_.load(std::memory_order_relaxed);
  if (idle == 0 && !mayStart)
    return;
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  const std::uint64_t queued = Past(tail, std::max(claim, head_.load(std::memory_order_relaxed)));
  const auto running = static_cast<std::uint64_t>(std::max(0, jobs_.load(std::memory_order_relaxed) - idle));
  if (queued == 0 || (running > 0 && queued <= WorkPerWorker * running))
    return;
  if (idle > 0)
    workAvailable_.notify_one();
  else
    StartWorker();
}

// The slot's status once no thread is fetching it.
int FetchStage::WaitWhileWorking(Slot& slot) noexcept
{
  int status = slot.Status.load(std::memory_order_acquire);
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
    std::unique_lock lock(mutex_);
    ++idleWorkers_;
    workAvailable_.wait(lock, [&] {
      return stop_.load() || !folderReads_.empty() ||
             std::max(claim_.load(), head_.load()) < tail_.load(std::memory_order_relaxed);
    });
    --idleWorkers_;
    if (stop_.load())
      return;
  }
}

// The walker reads one folder at a time; on a cold disk or a share each
// read waits, so the workers read the folders it is about to reach, many
// at once. The latest found go first: they are the ones the walk reaches
// soonest. The first of them the walker reads at once itself.
std::vector<std::shared_ptr<FetchStage::FolderRead>>
FetchStage::QueueFolderReads(const std::shared_ptr<Folder>& parent, const std::vector<std::string>& names)
{
  std::vector<std::shared_ptr<FolderRead>> reads;
  reads.reserve(names.size());
  for (const std::string& name : names) {
    auto read = std::make_shared<FolderRead>();
    read->Parent = parent;
    read->Name = name;
    reads.push_back(std::move(read));
  }
  // A test's reader is not shared with the workers.
  if (names.size() < 2 || folders_ != nullptr)
    return reads;
  std::size_t wake;
  {
    std::lock_guard lock(mutex_);
    const std::size_t room = MostFolderReads - std::min(MostFolderReads, folderReads_.size());
    const std::size_t count = std::min(room, names.size() - 1);
    for (std::size_t i = count; i > 0; --i)
      folderReads_.push_front(reads[i]);
    wake = std::min<std::size_t>(count, static_cast<std::size_t>(idleWorkers_.load()));
  }
  for (; wake > 0; --wake)
    workAvailable_.notify_one();
  return reads;
}

// A worker's: opens and reads one folder ahead of the walker. It is kept
// open for the walker while no more than half the stage's folder
// descriptors are in use: the other half is the walker's and the walk's,
// which must never wait for folders read ahead that they have not reached.
// Past that only its listing is kept.
void FetchStage::ReadFolder(FolderRead& read) noexcept
{
  try {
    auto folder = std::make_shared<Folder>(openFolders_);
    struct stat st;
    if (folder->Dir.OpenFrom(::openat(read.Parent->Dir.Fd(), read.Name.c_str(), SubfolderOpenFlags)) == 0 &&
        ::fstat(folder->Dir.Fd(), &st) == 0) {
      folder->Dev = st.st_dev;
      folder->Ino = st.st_ino;
      folder->Listing = ReadListing(folder->Dir.Fd());
      if (openFolders_.load() <= maxFolders_ / 2) {
        read.Opened = std::move(folder);
      } else {
        read.Listing = std::move(folder->Listing);
        read.Dev = folder->Dev;
        read.Ino = folder->Ino;
      }
    }
  } catch (...) {
    read.Opened.reset(); // out of memory or descriptors: the walker opens it itself
  }
  // Sequentially consistent, so that the notification cannot miss a waiter
  // that has not yet seen the store (a release store may pass the
  // notifier's look for waiters).
  read.Status.store(Fetched);
  read.Status.notify_all();
}

bool FetchStage::ReadNextFolder()
{
  std::shared_ptr<FolderRead> read;
  {
    std::lock_guard lock(mutex_);
    if (folderReads_.empty())
      return false;
    read = std::move(folderReads_.front());
    folderReads_.pop_front();
  }
  int queued = Queued;
  if (read->Status.compare_exchange_strong(queued, Working, std::memory_order_acquire))
    ReadFolder(*read);
  return true;
}

// The subfolder the walker comes to, opened and read: ahead by a worker,
// or now; one being read ahead is waited for, one no worker has begun the
// walker opens itself. Null when it cannot be opened.
std::shared_ptr<FetchStage::Folder> FetchStage::OpenSubfolder(FolderRead& read)
{
  int status = Queued;
  if (!read.Status.compare_exchange_strong(status, Working, std::memory_order_acquire)) {
    while (status == Working) {
      read.Status.wait(Working, std::memory_order_acquire);
      status = read.Status.load(std::memory_order_acquire);
    }
    if (read.Opened != nullptr)
      return std::move(read.Opened);
  }
  if (!WaitForFolderRoom())
    return nullptr;
  auto sub = std::make_shared<Folder>(openFolders_);
  if (sub->Dir.OpenAt(read.Parent->Dir.Fd(), read.Name.c_str()) != 0)
    return nullptr;
  struct stat st;
  if (::fstat(sub->Dir.Fd(), &st) != 0)
    return nullptr;
  sub->Dev = st.st_dev;
  sub->Ino = st.st_ino;
  if (read.Listing != nullptr && read.Dev == sub->Dev && read.Ino == sub->Ino)
    sub->Listing = std::move(read.Listing);
  else
    sub->Listing = ReadListing(sub->Dir.Fd(), folders_);
  return sub;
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
      // Written only when it changes: every worker writes it.
      if (lastReadWaited_.load(std::memory_order_relaxed) != file.Waited())
        lastReadWaited_.store(file.Waited(), std::memory_order_relaxed);
    } catch (...) {
      status = Unfetched;
    }
  }
  slot.HasRecord = false;
  if (status == Fetched && outcome.OpenErrno == 0 && records_ != nullptr) {
    try {
      // This thread's own.
      thread_local std::string path;
      path.assign(slot.Where->PathWithSlash).append(slot.Name);
      MakeRecordAhead(slot.Record, slot.NumberAt, *records_, outcome, slot.Name, slot.Where->ListPathWithSlash,
                      records_->Relative ? std::string_view(path).substr(rootSize_) : std::string_view(path));
      slot.HasRecord = true;
    } catch (...) {
      // Out of memory: the walk makes the row itself.
    }
  }
  if (status == Unfetched) {
    budget_.Give(outcome.Held);
    outcome.Clear();
  }
  slot.Status.store(status); // sequentially consistent, as in ReadFolder
  slot.Status.notify_all();
}

// Gives back what a slot holds; the walk's thread, or the walker's for a
// slot left behind.
void FetchStage::Retire(Slot& slot) noexcept
{
  budget_.Give(slot.Outcome.Held);
  slot.Outcome.Clear();
  slot.HasRecord = false;
  slot.Where.reset();
  slot.Status.store(Empty, std::memory_order_relaxed);
}

// Whether the walker waits for the walk to move on from `head`, as
// opposed to having been told it may go on, or not waiting at all.
bool FetchStage::WalkerWaitsForWalk(std::uint64_t head) const noexcept
{
  switch (walkerWaits_.load()) {
  case ForRoom: return Past(tail_.load(std::memory_order_relaxed), head) > LowWater();
  case ForFolders: return openFolders_.load() > FolderLowWater();
  case ForDecision: return subfolders_.load() == Undecided;
  default: return false;
  }
}

// Whether the walker has handed over a folder the walk has not taken,
// waiting for it while the walker may still hand one over.
bool FetchStage::WaitForNextFolder()
{
  std::unique_lock lock(mutex_);
  // Not while the walker waits for the walk to give back folders: it holds
  // as many as it may, and will hand over no more.
  folderHandedOver_.wait(lock, [&] {
    return !entered_.empty() || walkerDone_ || stop_.load() || walkerWaits_.load() == ForFolders;
  });
  return !entered_.empty();
}

int FetchStage::OpenNextFolder(int parentFd, const char* name, std::string_view path)
{
  handedFd_ = -1;
  handedFolder_ = nullptr;
  if (slots_ == nullptr || parted_ || !WaitForNextFolder())
    return -1;
  // Only the walk's thread takes from the front.
  const Folder* next;
  {
    std::lock_guard lock(mutex_);
    next = entered_.front().get();
  }
  const std::string_view stagePath = next->PathWithSlash;
  struct stat st;
  if (stagePath.size() != path.size() + 1 || stagePath.substr(0, path.size()) != path ||
      ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != next->Dev ||
      st.st_ino != next->Ino)
    return -1;
  handedFd_ = ::fcntl(next->Dir.Fd(), F_DUPFD_CLOEXEC, 0);
  if (handedFd_ >= 0)
    handedFolder_ = next;
  return handedFd_;
}

std::shared_ptr<const FolderListing> FetchStage::EnterFolder(const ListedFolder& folder)
{
  if (slots_ == nullptr || parted_)
    return nullptr;
  std::shared_ptr<Folder> next;
  if (WaitForNextFolder()) {
    std::lock_guard lock(mutex_);
    next = std::move(entered_.front());
    entered_.pop_front();
    // The folder the walk leaves is closed by the walker, off the walk's
    // thread, while the walker will come to close it: not once it is done
    // or while it waits for folders to be given back.
    if (walkFolder_ != nullptr && !walkerDone_ && walkerWaits_.load() != ForFolders &&
        leftBehind_.size() < MostLeftBehind)
      leftBehind_.push_back(std::move(walkFolder_));
  }
  // A folder the walk opened from the stage's descriptor is the stage's;
  // one it opened itself must be the folder the stage read.
  const bool handed = next != nullptr && next.get() == handedFolder_ && folder.Fd == handedFd_;
  handedFd_ = -1;
  handedFolder_ = nullptr;
  struct stat st;
  if (next == nullptr || next->PathWithSlash != folder.PathWithSlash ||
      (!handed && (::fstat(folder.Fd, &st) != 0 || st.st_dev != next->Dev || st.st_ino != next->Ino))) {
    Part();
    return nullptr;
  }
  recordsHere_ = records_ != nullptr && next->ListPathWithSlash == folder.ListPathWithSlash;
  walkFolder_ = std::move(next);
  // The walker may wait for the folders the walk has left behind.
  MovedOn(head_.load());
  return walkFolder_->Listing;
}

// The walk has come to its file `head`: the walker is told when it waits
// for the walk to move on.
void FetchStage::MovedOn(std::uint64_t head) noexcept
{
  head_.store(head);
  if (walkerWaits_.load() != ForNothing && !WalkerWaitsForWalk(head)) {
    std::lock_guard lock(mutex_);
    walkerWake_.notify_one();
  }
}

// Waits while the walker is still queueing the walk's folder and has not
// come to the slot `at`: false when it has queued all of the folder's files
// without it, or stopped.
bool FetchStage::WaitForSlot(std::uint64_t at)
{
  std::unique_lock lock(mutex_);
  walkWaits_ = true;
  slotQueued_.wait(lock, [&] {
    return tail_.load() > at || walkFolder_ == nullptr || walkFolder_->FilesQueued || stop_.load();
  });
  walkWaits_ = false;
  return tail_.load() > at;
}

const FetchedFile* FetchStage::Take(std::string_view name)
{
  if (slots_ == nullptr || parted_)
    return nullptr;
  const std::uint64_t at = head_.load(std::memory_order_relaxed);
  if (at >= tail_.load(std::memory_order_acquire) && !WaitForSlot(at)) {
    Part(); // the stage has no more files in the walk's folder
    return nullptr;
  }
  Slot& slot = slots_[at & (capacity_ - 1)];
  // The stage's file at this place is the walk's, or the two have parted.
  if (walkFolder_ == nullptr || slot.Where != walkFolder_ || slot.Name != name) {
    Part();
    return nullptr;
  }
  taken_ = at;
  int status = slot.Status.load(std::memory_order_acquire);
  // Not ready at the walk's turn: the workers are behind the walk (written
  // only when it changes).
  if (const bool behind = status == Queued || status == Working;
      walkWaited_.load(std::memory_order_relaxed) != behind)
    walkWaited_.store(behind, std::memory_order_relaxed);
  // Not yet begun: the walk's own turn has come, so it fetches it here.
  if (status == Queued && slot.Status.compare_exchange_strong(status, Working, std::memory_order_acquire))
    Fetch(slot);
  // While a worker fetches it and no more workers are to be started for the
  // walk's waiting (none where the walk makes the rows, as many as the
  // spare cores, or the cap), the walk fetches the next file no one has
  // begun: that is work for the walk's core too.
  while (status == Working && jobs_.load(std::memory_order_relaxed) >= std::min(mostJobs_, spareCores_) &&
         FetchNext())
    status = slot.Status.load(std::memory_order_acquire);
  // Woken for each file, the walk would spend more on its waking than on
  // the file's row: while a later file is being fetched, begun after this
  // one, it waits for that one first, and finds the files between ready.
  if (status == Working && at + WaitAhead < tail_.load(std::memory_order_acquire)) {
    Slot& later = slots_[(at + WaitAhead) & (capacity_ - 1)];
    if (later.Status.load(std::memory_order_acquire) == Working)
      WaitWhileWorking(later);
  }
  status = WaitWhileWorking(slot);
  holding_ = true;
  if (status == Unfetched) {
    Done();
    return nullptr;
  }
  return &slot.Outcome;
}

bool FetchStage::TakenRecord(std::string_view& bytes, std::size_t& numberAt) const noexcept
{
  if (!holding_ || !recordsHere_)
    return false;
  const Slot& slot = slots_[taken_ & (capacity_ - 1)];
  if (!slot.HasRecord)
    return false;
  bytes = slot.Record;
  numberAt = slot.NumberAt;
  return true;
}

void FetchStage::Done() noexcept
{
  if (!holding_)
    return;
  holding_ = false;
  // The budget and the folder are given back at once; clearing the texts
  // is the walker's, off the walk's thread.
  Slot& slot = slots_[taken_ & (capacity_ - 1)];
  budget_.Give(slot.Outcome.Held);
  slot.Outcome.Held = 0;
  slot.Where.reset();
  slot.Status.store(Taken, std::memory_order_relaxed);
  MovedOn(taken_ + 1);
}

} // namespace melvanta
