#include "list/list_run.h"

#include "list/choices.h"
#include "list/list_host.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/row_sorter.h"
#include "list/row_gatherer.h"
#include "list/scan_folder.h"
#include "runtime/decimal.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace melvanta {

namespace {

// The rows of a sorted list, held for the walk's length and written in
// their order, numbered from 1, when the walk ends: normally, by a stop, or
// by an error, so that the list holds every row gathered.
class SortScope {
public:
  SortScope(const std::string& tempFolder, const ListChoices& choices)
  {
    if (!choices.Sort.empty()) {
      sorter_.emplace(choices.SortMemory, tempFolder);
      SortedRows = &*sorter_;
    }
  }
  ~SortScope() { SortedRows = nullptr; }
  SortScope(const SortScope&) = delete;
  SortScope& operator=(const SortScope&) = delete;

  void WriteRows()
  {
    if (!sorter_ || written_)
      return;
    // Once: rows that failed to go out are not tried again.
    written_ = true;
    SortedRows = nullptr;
    std::int32_t number = 1;
    std::string bytes;
    sorter_->Drain([&](std::string_view row, std::uint32_t numberAt) {
      if (numberAt == RowSorter::NoNumber) {
        ListFile.Write(row);
      } else {
        bytes.assign(row.substr(0, numberAt)).append(Decimal(number).View()).append(row.substr(numberAt));
        // One write: a record list holds whole records only.
        ListFile.Write(std::string_view(bytes));
      }
      ++number;
    });
  }

private:
  std::optional<RowSorter> sorter_;
  bool written_ = false;
};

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
void WriteList(const std::string& folder, const std::string& tempFolder, const ListChoices& choices)
{
  SortScope sorted(tempFolder, choices);
  try {
    if (HtmlMode)
      WritePreamble(choices.Encoding);
    else
      MarkupSet.ColumnSeparator = Host->SeparatorText();
    // A stopped or failed record list holds whole records only.
    if (choices.Records == RecordFormat::Csv || choices.Records == RecordFormat::Jsonl)
      ListFile.KeepWholeRecords();
    WriteHeaderRow(choices);
    Host->ShowCount("0");
    FileCounter = 1;
    ScanFolder(folder, choices);
    sorted.WriteRows();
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
    try {
      sorted.WriteRows();
    } catch (...) {
      // The first error is the one the user needs to see.
    }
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

// Where a sorted list keeps the runs it writes: TMPDIR when it is set, else
// the list's own folder, which has room for the list they make.
std::string SortFolder(const std::string& listName)
{
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0')
    return tmp;
  if (listName.empty())
    return "/tmp";
  const std::size_t slash = listName.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : listName.substr(0, slash);
}

void RequireHost()
{
  if (Host == nullptr)
    throw std::logic_error("A list run needs a host");
}

} // namespace

std::string ListFileName(const std::string& baseName, RecordFormat records)
{
  // Always appended, even to a name that already ends in it.
  switch (records) {
  case RecordFormat::Csv: return baseName + ".csv";
  case RecordFormat::Jsonl: return baseName + ".jsonl";
  case RecordFormat::Report: return baseName + ".html";
  case RecordFormat::None: break;
  }
  return baseName + (HtmlMode ? ".html" : ".txt");
}

void CreateList(const std::string& baseName, const std::string& folder, const ListChoices& choices)
{
  RequireHost();
  const std::string name = ListFileName(baseName, choices.Records);
  ListFile.Create(name);
  WriteList(folder, SortFolder(name), choices);
}

void CreateListOnDescriptor(int fd, const std::string& folder, const ListChoices& choices)
{
  RequireHost();
  ListFile.AttachDescriptor(fd);
  WriteList(folder, SortFolder({}), choices);
}

} // namespace melvanta
