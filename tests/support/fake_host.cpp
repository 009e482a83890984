/*
 * Stands in for the program's window: a run calls the host, which logs the calls and answers from
 * fields the test has set. ProcessMessages is where a test can step in, through OnProcess or
 * StopAtProcessing. OrderedFolderReader can be plugged in as the host's Reader; Rewind loads and
 * sorts a folder, and Read then hands out the stored entries.
 */
#include "tests/support/fake_host.h"

#include "list/list_state.h"
#include "runtime/io_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace melvanta::test {

FakeHost::FakeHost() : run_(*this)
{
  ResetListState();
  MarkupSet.ColumnSeparator.clear();
}

FakeHost::~FakeHost() = default;

void FakeHost::ShowCount(std::string_view caption)
{
  Counts.emplace_back(caption);
  Trace.append(Trace.empty() ? "" : " ").append(caption);
  Calls.push_back("count " + std::string(caption));
}

void FakeHost::ProcessMessages()
{
  Trace.append(Trace.empty() ? "P" : " P");
  // Counted before the callback and the comparison, so the first processing is 1 and a
  // StopAtProcessing of 0 never matches.
  ++Processings;
  Calls.push_back("process " + std::to_string(Processings));
  if (OnProcess)
    OnProcess(Processings);
  if (Processings == StopAtProcessing)
    StopRequested = true;
}

bool FakeHost::SkipUnopenable(const OpenError& error)
{
  Calls.push_back(std::string("unopenable ") + error.what());
  // SkippedFiles gets the message just when the file is really skipped, while Calls records the
  // question either way.
  if (KeepGoing)
    SkippedFiles.emplace_back(error.what());
  return KeepGoing;
}

void FakeHost::FolderNotSearched(std::string_view path, int err)
{
  FoldersNotSearched.push_back(std::string(path) + ": " + std::to_string(err));
  Calls.push_back("not searched " + FoldersNotSearched.back());
}

bool FakeHost::SkipUnreadableFolder(std::string_view path, int err)
{
  FoldersUnreadable.push_back(std::string(path) + ": " + std::to_string(err));
  Calls.push_back("unreadable " + FoldersUnreadable.back());
  return KeepGoing;
}

OrderedFolderReader::OrderedFolderReader(std::vector<std::string> order) : order_(std::move(order)) {}

void OrderedFolderReader::Rewind(DIR* dir)
{
  ::rewinddir(dir);
  Folder& folder = folders_[dir];
  folder.Entries.clear();
  folder.Next = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Copied field by field: the system's entry may be shorter than a dirent.
    dirent copy{};
    copy.d_ino = entry->d_ino;
    copy.d_type = entry->d_type;
    std::memcpy(copy.d_name, entry->d_name, std::min(std::strlen(entry->d_name), sizeof copy.d_name - 1));
    folder.Entries.push_back(copy);
  }
  // A name missing from `order_` ranks as order_.size(), behind the listed ones. With order {b,
  // a}, the entries c a b d rank 2 1 0 2 and come out as b a c d; the stable sort keeps c before
  // d.
  auto rank = [this](const dirent& entry) {
    return std::find(order_.begin(), order_.end(), entry.d_name) - order_.begin();
  };
  std::stable_sort(folder.Entries.begin(), folder.Entries.end(),
                   [&](const dirent& a, const dirent& b) { return rank(a) < rank(b); });
}

const dirent* OrderedFolderReader::Read(DIR* dir)
{
  Folder& folder = folders_[dir];
  // As with readdir(), a null result with errno 0 means the end, so an older errno must not
  // linger. The returned pointer lasts until the next Rewind of the same `dir`.
  errno = 0;
  return folder.Next < folder.Entries.size() ? &folder.Entries[folder.Next++] : nullptr;
}

} // namespace melvanta::test
