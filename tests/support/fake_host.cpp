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
  Trace.push_back("process " + std::to_string(Processings));
  if (OnProcess)
    OnProcess(Processings);
  if (Processings == StopAtProcessing)
    StopRequested = true;
}

bool FakeHost::SkipUnopenable(const OpenError& error)
{
  Trace.push_back(std::string("unopenable ") + error.what());
  if (KeepGoing)
    SkippedFiles.emplace_back(error.what());
  return KeepGoing;
}

void FakeHost::FolderNotSearched(std::string_view path, int err)
{
  FoldersNotSearched.push_back(std::string(path) + ": " + std::to_string(err));
  Trace.push_back("not searched " + FoldersNotSearched.back());
}

bool FakeHost::SkipUnreadableFolder(std::string_view path, int err)
{
  FoldersUnreadable.push_back(std::string(path) + ": " + std::to_string(err));
  Trace.push_back("unreadable " + FoldersUnreadable.back());
  return KeepGoing;
}

} // namespace melvanta::test
