#include "list/scan_folder.h"

#include "list/fetch_stage.h"
#include "list/list_host.h"
#include "list/choices.h"
#include "list/list_state.h"
#include "list/read_plan.h"
#include "list/file_row.h"
#include "list/row_sorter.h"
#include "list/tagged_row.h"
#include "list/list_names.h"
#include "list/walker.h"
#include "list/folder_listing.h"
#include "runtime/io_error.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace melvanta {

namespace {

// Pending events run here; a Stop click among them ends the walk.
bool StopAfterEvents()
{
  Host->ProcessMessages();
  return StopRequested;
}

// A failed read is not the end of the folder: files may be missing, so the
// run ends with the error unless the host chooses to go on without them.
// False when the walk of this folder is to end here.
bool ReadToItsEnd(int err, std::string_view folder)
{
  if (err == 0)
    return true;
  if (Host->SkipUnreadableFolder(folder, err))
    return false;
  throw IoError::FromErrno(err);
}

int OpenOrThrow(int folderFd, const char* name)
{
  int fd = ::openat(folderFd, name, SubfolderOpenFlags);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE))
    throw IoError::FromErrno(errno);
  return fd;
}

/// Reads a folder from the listing it was handed, when it was handed one,
/// else through `inner`.
class HandedFolderReader final : public FolderReader {
public:
  explicit HandedFolderReader(FolderReader& inner) noexcept : inner_(inner) {}
  void Use(std::shared_ptr<const FolderListing> listing) noexcept { cursor_.Start(std::move(listing)); }
  void Rewind(DIR* dir) override;
  const dirent* Read(DIR* dir) override;
  void Closing(DIR* dir) noexcept override { inner_.Closing(dir); }

private:
  FolderReader& inner_;
  ListingCursor cursor_;
};

/// One folder of the walk's current chain. A level holds its folder open
/// through its search until the chain grows past the walk's descriptors;
/// then the shallowest open level below the chosen folder is closed, the
/// rest of its subfolder search kept as names. Coming back to it, it is
/// opened again as a bare descriptor and must be the same folder (device
/// and inode).
struct WalkLevel {
  explicit WalkLevel(FolderReader& reader) noexcept : Reader(reader), Search(Reader) {}
  ~WalkLevel();
  WalkLevel(const WalkLevel&) = delete;
  WalkLevel& operator=(const WalkLevel&) = delete;

  int Fd() const noexcept { return Search.IsOpen() ? Search.Fd() : Reopened; }

  HandedFolderReader Reader;
  DirSearch Search;
  int Reopened = -1;
  // The walk's paths up to and with this folder's slash.
  std::size_t PathSize = 0;
  std::size_t ListPathSize = 0;
  // In the subfolder search: whether it is on an entry, and whether that
  // is the search's first. AfterChild once the entry has been walked.
  bool Found = false;
  bool First = true;
  bool AfterChild = false;
  // Once closed: the plain subfolders still to walk, last first, the name
  // of the current one, and a read failure met on the way, raised where
  // the search would have met it.
  bool InMemory = false;
  std::vector<std::string> Names;
  std::string Current;
  int ReadError = 0;
  dev_t Dev = 0;
  ino_t Ino = 0;
};

/// The walk, without recursion: a folder's files (events after each but
/// the first), then, if the host says so, its subfolders, with events
/// before and after each that is not the search's first entry; the order
/// of rows, event processings and stop checks is that of the plain
/// recursion. Runs on the walk's thread and talks to the host.
class Walker {
public:
  /// Folders are read through `reader` unless the stage hands the walk a
  /// listing of one.
  Walker(FolderReader& reader, const std::string& mask, const ListChoices& choices)
    : reader_(reader), mask_(mask), choices_(choices)
  {
  }

  /// The chosen folder's level; open its search before Run.
  WalkLevel& Root() { return levels_.emplace_back(reader_); }

  /// Walks from the root level, open on `folder`. Each file's outcome is
  /// read as `plan` asks, or taken from `stage` when it fetched the file
  /// ahead.
  void Run(const std::string& folder, const ReadPlan& plan, FetchStage* stage);

private:
  std::string_view FolderPath(const WalkLevel& level) const;
  bool AddRow(std::string_view name);
  bool ListFiles(WalkLevel& level);
  void Advance(WalkLevel& level);
  void Step(WalkLevel& level);
  void Enter(WalkLevel& parent, std::string_view name);
  std::size_t ShallowestOpen() const;
  void CloseShallowest();
  void Leave();
  void Back(WalkLevel& level);
  void Reach();

  FolderReader& reader_;
  const FileMask mask_; // made once for every folder's search
  const ListChoices& choices_;
  const ReadPlan* plan_ = nullptr;
  FetchStage* stage_ = nullptr;
  std::deque<WalkLevel> levels_;
  ListedFolder here_;
  int open_ = 0; // levels holding a descriptor, the chosen folder's included
};

bool SameFolder(int fd, const WalkLevel& level)
{
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == level.Dev && st.st_ino == level.Ino;
}

void HandedFolderReader::Rewind(DIR* dir)
{
  if (cursor_.Holds())
    cursor_.Rewind();
  else
    inner_.Rewind(dir);
}

const dirent* HandedFolderReader::Read(DIR* dir) { return cursor_.Holds() ? cursor_.Next() : inner_.Read(dir); }

WalkLevel::~WalkLevel()
{
  if (Reopened >= 0)
    ::close(Reopened);
}

void Walker::Run(const std::string& folder, const ReadPlan& plan, FetchStage* stage)
{
  plan_ = &plan;
  stage_ = stage;
  WalkLevel& root = levels_.back();
  here_.Fd = root.Fd();
  here_.PathWithSlash = folder + '/';
  here_.RootSize = here_.PathWithSlash.size();
  // A relative list's paths start below the chosen folder.
  if (!choices_.Relative)
    AppendListPath(here_.ListPathWithSlash, here_.PathWithSlash, choices_.Encoding, choices_.TrailerCharset);
  root.PathSize = here_.PathWithSlash.size();
  root.ListPathSize = here_.ListPathWithSlash.size();
  open_ = 1;
  if (!ListFiles(root))
    return;
  while (!levels_.empty())
    Step(levels_.back());
}

std::string_view Walker::FolderPath(const WalkLevel& level) const
{
  return std::string_view(here_.PathWithSlash).substr(0, level.PathSize - 1);
}

bool Walker::AddRow(std::string_view name)
{
  try {
    AddFileRow(name, here_, *plan_, stage_, choices_);
  } catch (const LeaseWaitGivenUp&) {
    return false; // stopped while the file was waited for
  }
  return true;
}

// The folder's files, then the start of its subfolder search. False when
// the walk of the folder ends there.
bool Walker::ListFiles(WalkLevel& level)
{
  // The stage's next folder is this one, searched in the stage's listing.
  if (stage_ != nullptr) {
    level.Reader.Use(stage_->EnterFolder(here_));
  }
  DirSearch& dir = level.Search;
  if (FirstFileOfRun(dir, mask_)) {
    // No event processing after a folder's first file.
    if (!AddRow(dir.Name()))
      return false;
    while (dir.Next()) {
      if (!AddRow(dir.Name()) || StopAfterEvents())
        return false;
    }
  }
  if (!ReadToItsEnd(dir.ReadError(), FolderPath(level)))
    return false;

  // Read now, not at the start of the run: ticking the box during a run
  // affects the folders whose files are done after that.
  bool subfolders = Host->SubfoldersChecked();
  if (stage_ != nullptr)
    stage_->SetSubfolders(subfolders);
  if (!subfolders)
    return false;
  level.Found = FirstSubfolderEntry(dir);
  level.First = true;
  level.AfterChild = false;
  return true;
}

void Walker::Advance(WalkLevel& level)
{
  level.First = false;
  level.AfterChild = false;
  if (!level.InMemory) {
    level.Found = level.Search.Next();
  } else if ((level.Found = !level.Names.empty())) {
    level.Current = std::move(level.Names.back());
    level.Names.pop_back();
  }
}

// One move of the subfolder loop of the deepest level.
void Walker::Step(WalkLevel& level)
{
  if (level.AfterChild) {
    if (!level.First && StopAfterEvents())
      return Leave();
    return Advance(level);
  }
  if (!level.Found) {
    ReadToItsEnd(level.InMemory ? level.ReadError : level.Search.ReadError(), FolderPath(level));
    return Leave();
  }
  // Names kept in memory are folders to enter already.
  if (!level.InMemory && !IsFolderToEnter(level.Search))
    return Advance(level);
  std::string_view name = level.InMemory ? std::string_view(level.Current) : level.Search.Name();
  if (!level.First && StopAfterEvents())
    return Leave();
  level.AfterChild = true;
  Enter(level, name);
}

// Walks the subfolder `name` of `parent`, the deepest level.
void Walker::Enter(WalkLevel& parent, std::string_view name)
{
  // Joined by plain concatenation: the root gives "//name", as a drive
  // root gives a doubled backslash where the walk comes from.
  here_.PathWithSlash.append(name);
  if (open_ >= MostFolderDescriptorsOfWalk())
    CloseShallowest();
  WalkLevel& sub = levels_.emplace_back(reader_);
  // A subfolder swapped for a link since the search saw it fails here,
  // as does one that cannot be read: nothing is listed for it.
  // On a share each opening is a round trip: the stage's, when it has
  // opened the same folder, is taken over.
  const char* subName = here_.PathWithSlash.c_str() + parent.PathSize;
  const int opened = stage_ != nullptr ? stage_->OpenNextFolder(parent.Fd(), subName, here_.PathWithSlash) : -1;
  if (int err = opened >= 0 ? sub.Search.OpenFrom(opened) : sub.Search.OpenAt(parent.Fd(), subName); err != 0) {
    levels_.pop_back();
    Host->FolderNotSearched(here_.PathWithSlash, err);
    here_.PathWithSlash.resize(parent.PathSize);
    return;
  }
  ++open_;
  here_.Fd = sub.Fd();
  // Each name converted on its own, once per folder.
  AppendListName(here_.ListPathWithSlash, name, choices_.Encoding, choices_.TrailerCharset);
  here_.PathWithSlash += '/';
  here_.ListPathWithSlash += '/';
  sub.PathSize = here_.PathWithSlash.size();
  sub.ListPathSize = here_.ListPathWithSlash.size();
  if (!ListFiles(sub))
    Leave();
}

// The levels below the chosen folder that hold a descriptor are the
// deepest ones, one run down to the folder being walked.
std::size_t Walker::ShallowestOpen() const { return levels_.size() - static_cast<std::size_t>(open_ - 1); }

void Walker::CloseShallowest()
{
  WalkLevel& level = levels_[ShallowestOpen()];
  struct stat st;
  if (::fstat(level.Fd(), &st) == 0) {
    level.Dev = st.st_dev;
    level.Ino = st.st_ino;
  }
  if (!level.InMemory) {
    // The level is walking its current entry; what its search has not
    // reached yet is kept by name.
    DirSearch& dir = level.Search;
    while (dir.Next())
      if (IsFolderToEnter(dir))
        level.Names.emplace_back(dir.Name());
    level.ReadError = dir.ReadError();
    std::reverse(level.Names.begin(), level.Names.end());
    level.InMemory = true;
    dir.Close();
  } else {
    ::close(level.Reopened);
    level.Reopened = -1;
  }
  --open_;
}

// The deepest level is done: back to its parent, opened again through
// ".." when it was closed.
void Walker::Leave()
{
  if (levels_.size() == 1) {
    levels_.pop_back();
    return;
  }
  WalkLevel& parent = levels_[levels_.size() - 2];
  if (parent.Fd() < 0) {
    int fd = OpenOrThrow(levels_.back().Fd(), "..");
    if (fd >= 0 && !SameFolder(fd, parent)) {
      ::close(fd);
      fd = -1;
    }
    levels_.pop_back();
    --open_;
    if (fd < 0)
      return Reach();
    parent.Reopened = fd;
    ++open_;
  } else {
    levels_.pop_back();
    --open_;
  }
  Back(parent);
}

void Walker::Back(WalkLevel& level)
{
  here_.Fd = level.Fd();
  here_.PathWithSlash.resize(level.PathSize);
  here_.ListPathWithSlash.resize(level.ListPathSize);
}

// ".." of the folder just walked is not its parent as the walk left it:
// that folder was moved. The closed levels are reached by name from the
// chosen folder instead, each checked to be the folder it was. The first
// that is not (ESTALE) or cannot be opened has been swapped or lost: it is
// reported and never entered, and the walk goes on in its parent.
void Walker::Reach()
{
  const std::size_t deepest = levels_.size() - 1;
  int fd = -1; // the level above `depth` once reached by name
  int err = 0;
  std::size_t depth = 1;
  for (; depth <= deepest; ++depth) {
    const WalkLevel& up = levels_[depth - 1];
    const WalkLevel& level = levels_[depth];
    std::string name = here_.PathWithSlash.substr(up.PathSize, level.PathSize - 1 - up.PathSize);
    int next = OpenOrThrow(fd >= 0 ? fd : up.Fd(), name.c_str());
    if (next < 0) {
      err = errno;
    } else if (!SameFolder(next, level)) {
      ::close(next);
      next = -1;
      err = ESTALE;
    }
    if (next < 0)
      break;
    if (fd >= 0)
      ::close(fd);
    fd = next;
  }
  if (depth <= deepest) {
    Host->FolderNotSearched(FolderPath(levels_[depth]), err);
    while (levels_.size() > depth)
      levels_.pop_back();
  }
  WalkLevel& level = levels_.back();
  if (fd >= 0) {
    level.Reopened = fd;
    ++open_;
  }
  Back(level);
}


// A file under a lease is waited for with events processed between the
// tries, as between files, so that a stop ends the wait.
class StopEndsLeaseWaits final : public LeaseWaitCheck {
public:
  bool GiveUp() override
  {
    Host->ProcessMessages();
    return StopRequested;
  }
};

} // namespace

void ScanFolder(const std::string& folder, const ListChoices& choices)
{
  const std::string mask = ChosenMask(choices);
  // The folders the stage reads ahead are searched in what it read, also
  // through a reader of the host's own (a test's).
  FolderReader& folders = Host->Folders();
  Walker walk(folders, mask, choices);
  // The chosen folder is the one path the walk looks up; it may be a link.
  // It stays open to the end of the walk.
  WalkLevel& root = walk.Root();
  if (int err = root.Search.Open(folder); err != 0) {
    Host->FolderNotSearched(folder, err);
    return;
  }
  const std::unique_ptr<ReadPlan> plan = MakeReadPlan(choices);
  // One job is the walk alone. The stage is stopped and joined on every
  // way out of the walk, before the list is closed.
  std::optional<FetchStage> stage;
  if (const int jobs = choices.Jobs; jobs != 1)
    stage.emplace(jobs, *plan, root.Fd(), folder + '/', mask, &folders == &SystemFolderReader() ? nullptr : &folders,
                  RecordsAhead(choices, Host->Gatherer() != nullptr, SortedRows != nullptr) ? &choices : nullptr);
  StopEndsLeaseWaits stop;
  LeaseWaitScope waits(stop);
  walk.Run(folder, *plan, stage && stage->Running() ? &*stage : nullptr);
}

} // namespace melvanta
