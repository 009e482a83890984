#include "tests/support/fake_host.h"

#include "list/file_row.h"
#include "list/list_state.h"

namespace melvanta::test {

FakeHost::FakeHost()
{
  ResetListState();
  MarkupSet.ColumnSeparator.clear();
  OnUnopenableFile = nullptr;
  Host = this;
}

FakeHost::~FakeHost()
{
  if (Host == this)
    Host = nullptr;
}

void FakeHost::ProcessMessages()
{
  ++Processings;
  if (OnProcess)
    OnProcess(Processings);
  if (Processings == StopAtProcessing)
    StopRequested = true;
}

} // namespace melvanta::test
