#include "tests/support/fake_host.h"

#include "list/list_state.h"
#include "runtime/io_error.h"

namespace melvanta::test {

FakeHost::FakeHost() : run_(*this)
{
  ResetListState();
  MarkupSet.ColumnSeparator.clear();
}

FakeHost::~FakeHost() = default;

void FakeHost::ProcessMessages()
{
  ++Processings;
  if (OnProcess)
    OnProcess(Processings);
  if (Processings == StopAtProcessing)
    StopRequested = true;
}

bool FakeHost::SkipUnopenable(const OpenError& error)
{
  if (KeepGoing)
    SkippedFiles.emplace_back(error.what());
  return KeepGoing;
}

void FakeHost::FolderNotSearched(std::string_view path, int err)
{
  FoldersNotSearched.push_back(std::string(path) + ": " + std::to_string(err));
}

bool FakeHost::SkipUnreadableFolder(std::string_view path, int err)
{
  FoldersUnreadable.push_back(std::string(path) + ": " + std::to_string(err));
  return KeepGoing;
}

} // namespace melvanta::test
