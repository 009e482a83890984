#include "list/scan_folder.h"

#include "list/file_row.h"
#include "list/list_host.h"
#include "list/list_state.h"
#include "runtime/dir_search.h"

namespace melvanta {

namespace {

constexpr int FileSearchAttributes = 47; // everything but directories
constexpr int SubfolderSearchAttributes = Attr::AnyFile;

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Pending events run here; a Stop click among them ends the walk.
bool StopAfterEvents()
{
  Host->ProcessMessages();
  return StopRequested;
}

void Scan(const std::string& folder, const std::string& mask, bool subfolder);

} // namespace

void ScanFolder(const std::string& folder, const std::string& mask) { Scan(folder, mask, false); }

namespace {

// A subfolder is searched only while it is still a directory: one swapped
// for a link after its parent's search saw it is not followed. The chosen
// folder itself may be a link.
void Scan(const std::string& folder, const std::string& mask, bool subfolder)
{
  // Joined by plain concatenation: the root gives "//name", as a drive root
  // gives a doubled backslash where the walk comes from.
  const std::string folderWithSlash = folder + '/';

  DirSearch files;
  if (files.First(folder, mask, FileSearchAttributes, subfolder)) {
    // No event processing after a folder's first file.
    AddFileRow(files.Name(), folderWithSlash);
    while (files.Next()) {
      AddFileRow(files.Name(), folderWithSlash);
      if (StopAfterEvents())
        return;
    }
  }
  files.Close();

  // Read now, not at the start of the run: ticking the box during a run
  // affects the folders whose files are done after that.
  if (!Host->SubfoldersChecked())
    return;
  DirSearch subfolders;
  bool first = true;
  for (bool found = subfolders.First(folder, "*.*", SubfolderSearchAttributes, subfolder); found;
       found = subfolders.Next(), first = false) {
    // Only plain directories (attribute value 16 to 19) are walked, so a
    // link to a folder is never followed and a link loop cannot trap the walk.
    if (IsDotEntry(subfolders.Name()) || !subfolders.IsPlainDirectory())
      continue;
    if (!first && StopAfterEvents())
      return;
    Scan(folderWithSlash + std::string(subfolders.Name()), mask, true);
    if (!first && StopAfterEvents())
      return;
  }
}

} // namespace

} // namespace melvanta
