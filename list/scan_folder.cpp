#include "list/scan_folder.h"

#include "list/fetch_stage.h"
#include "list/file_row.h"
#include "list/list_host.h"
#include "list/list_state.h"
#include "list/id3v2.h"
#include "list/read_plan.h"
#include "list/tagged_row.h"
#include "runtime/dir_search.h"
#include "runtime/io_error.h"

#include <memory>
#include <optional>

namespace melvanta {

namespace {

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Pending events run here; a Stop click among them ends the walk.
bool StopAfterEvents()
{
  Host->ProcessMessages();
  return StopRequested;
}

// A failed read is not the end of the folder: files may be missing, so the
// run ends with the error unless the host chooses to go on without them.
// False when the walk of this folder is to end here.
bool ReadWhole(const DirSearch& search, const std::string& folder)
{
  int err = search.ReadError();
  if (err == 0)
    return true;
  if (Host->SkipUnreadableFolder(folder, err))
    return false;
  throw IoError::FromErrno(err);
}

// `dir` is the folder, already open. Every file and subfolder is opened
// relative to it, so a folder above that is renamed or swapped for a link
// while the walk is below it cannot lead the walk out of the tree.
// How each file's outcome is had: read by the walk as `Plan` asks, or
// taken from the stage that fetched it ahead.
struct RowSource {
  const ReadPlan& Plan;
  FetchStage* Stage;
};

void Scan(DirSearch& dir, ListedFolder& here, const std::string& mask, const RowSource& source)
{
  if (dir.First(mask, Attr::AnyButDirectory)) {
    // No event processing after a folder's first file.
    AddFileRow(dir.Name(), here, source.Plan, source.Stage);
    while (dir.Next()) {
      AddFileRow(dir.Name(), here, source.Plan, source.Stage);
      if (StopAfterEvents())
        return;
    }
  }
  if (!ReadWhole(dir, here.PathWithSlash.substr(0, here.PathWithSlash.size() - 1)))
    return;

  // Read now, not at the start of the run: ticking the box during a run
  // affects the folders whose files are done after that.
  bool subfolders = Host->SubfoldersChecked();
  if (source.Stage != nullptr)
    source.Stage->SetSubfolders(subfolders);
  if (!subfolders)
    return;
  bool first = true;
  for (bool found = dir.First("*.*", Attr::AnyFile); found; found = dir.Next(), first = false) {
    // Only plain directories (attribute value 16 to 19) are walked, so a
    // link to a folder is never followed and a link loop cannot trap the walk.
    if (IsDotEntry(dir.Name()) || !dir.IsPlainDirectory())
      continue;
    if (!first && StopAfterEvents())
      return;
    {
      // Joined by plain concatenation: the root gives "//name", as a drive
      // root gives a doubled backslash where the walk comes from.
      ListedFolder sub;
      sub.PathWithSlash.assign(here.PathWithSlash).append(dir.Name());
      DirSearch subDir;
      // A subfolder swapped for a link since the search saw it fails here,
      // as does one that cannot be read: nothing is listed for it.
      if (int err = subDir.OpenAt(dir.Fd(), dir.Name().data()); err != 0) {
        Host->FolderNotSearched(sub.PathWithSlash, err);
      } else {
        sub.Fd = subDir.Fd();
        // Each name converted on its own, once per folder.
        sub.ListPathWithSlash.assign(here.ListPathWithSlash);
        AppendListName(sub.ListPathWithSlash, dir.Name());
        sub.PathWithSlash += '/';
        sub.ListPathWithSlash += '/';
        Scan(subDir, sub, mask, source);
      }
    }
    if (!first && StopAfterEvents())
      return;
  }
  ReadWhole(dir, here.PathWithSlash.substr(0, here.PathWithSlash.size() - 1));
}

} // namespace

int WalkFolderDescriptors()
{
  // One per level of the tree: bounded by the deepest tree the walk meets.
  return 64;
}

void ScanFolder(const std::string& folder, const std::string& mask)
{
  // The chosen folder is the one path the walk looks up; it may be a link.
  DirSearch dir;
  if (int err = dir.Open(folder); err != 0) {
    Host->FolderNotSearched(folder, err);
    return;
  }
  ListedFolder here;
  here.Fd = dir.Fd();
  here.PathWithSlash = folder + '/';
  AppendListPath(here.ListPathWithSlash, here.PathWithSlash);
  const std::unique_ptr<ReadPlan> plan = MakeReadPlan(ParseId3v2);
  // One job is the walk alone. The stage is stopped and joined on every
  // way out of the walk, before the list is closed.
  int jobs = Host->FetchJobs();
  if (jobs == 0)
    jobs = FetchStage::DefaultJobs;
  std::optional<FetchStage> stage;
  if (jobs > 1)
    stage.emplace(jobs, *plan, dir.Fd(), here.PathWithSlash, mask);
  Scan(dir, here, mask, RowSource{*plan, stage ? &*stage : nullptr});
}

} // namespace melvanta
