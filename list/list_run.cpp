#include "list/list_run.h"

#include "list/list_host.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/row_gatherer.h"
#include "list/scan_folder.h"

#include <stdexcept>

namespace melvanta {

namespace {

void CloseAfterError()
{
  try {
    ListFile.Close();
  } catch (...) {
    // The first error is the one the user needs to see.
  }
}

// Everything after the list file exists. The file is closed on every way
// out; on an error, with the rows written so far, before the error goes on.
void WriteList(const std::string& folder)
{
  try {
    if (HtmlMode)
      WritePreamble();
    else
      MarkupSet.ColumnSeparator = Host->SeparatorText();
    // A stopped or failed record list holds whole records only.
    if (Choices.Records == RecordFormat::Csv || Choices.Records == RecordFormat::Jsonl)
      ListFile.KeepWholeRecords();
    WriteHeaderRow();
    Host->ShowCount("0");
    FileCounter = 1;
    ScanFolder(folder, ChosenMask());
    if (RowGatherer* gatherer = Host->Gatherer())
      gatherer->WriteEnd(true);
    // The format at the end of the run decides: it may have been switched
    // while the walk processed events.
    if (HtmlMode)
      WriteClosingLine();
  } catch (const OutputError&) {
    CloseAfterError();
    throw;
  } catch (...) {
    // A report still shows what was read before a file or a folder failed.
    if (RowGatherer* gatherer = Host->Gatherer()) {
      try {
        gatherer->WriteEnd(false);
      } catch (...) {
        // The first error is the one the user needs to see.
      }
    }
    CloseAfterError();
    throw;
  }
  ListFile.Close();
}

void RequireHost()
{
  if (Host == nullptr)
    throw std::logic_error("A list run needs a host");
}

} // namespace

std::string ListFileName(const std::string& baseName)
{
  // Always appended, even to a name that already ends in it.
  switch (Choices.Records) {
  case RecordFormat::Csv: return baseName + ".csv";
  case RecordFormat::Jsonl: return baseName + ".jsonl";
  case RecordFormat::Report: return baseName + ".html";
  case RecordFormat::None: break;
  }
  return baseName + (HtmlMode ? ".html" : ".txt");
}

void CreateList(const std::string& baseName, const std::string& folder)
{
  RequireHost();
  ListFile.Create(ListFileName(baseName));
  WriteList(folder);
}

void CreateListOnDescriptor(int fd, const std::string& folder)
{
  RequireHost();
  ListFile.AttachDescriptor(fd);
  WriteList(folder);
}

} // namespace melvanta
