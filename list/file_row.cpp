#include "list/file_row.h"

#include "list/fetch_stage.h"
#include "list/field_row.h"
#include "formats/id3v1.h"
#include "list/list_host.h"
#include "list/choices.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/tagged_row.h"
#include "runtime/cp1251.h"
#include "runtime/io_error.h"
#include "runtime/read_only_file.h"


namespace melvanta {

namespace {

// Kept across calls so that the per-file step allocates nothing once the
// longest path has been seen: the walk's thread's own (kept_buffer.h).
struct RowBuffers {
  std::string path; // the real bytes, for a message
  std::string listPath;
  std::string listName;
  FetchedFile own; // a file the walk reads itself
  FieldRow row;
};

RowBuffers& Buffers()
{
  thread_local RowBuffers buffers;
  return buffers;
}

// The stage's slot is given back however the row ends.
class StageTurn {
public:
  explicit StageTurn(FetchStage* stage) noexcept : stage_(stage) {}
  ~StageTurn()
  {
    if (stage_ != nullptr)
      stage_->Done();
  }
  StageTurn(const StageTurn&) = delete;
  StageTurn& operator=(const StageTurn&) = delete;

private:
  FetchStage* stage_;
};

// The window's row: number, name, path and the trailer's five texts, in
// Windows-1251, since any other choice of the run makes an extended row.
void WritePlainRow(std::string_view name, const ListedFolder& folder, const FetchedFile& fetched)
{
  RowBuffers& b = Buffers();
  std::optional<TagFields> tag;
  if (fetched.HasTrailer)
    tag = ReadTagFields(fetched.Trailer);

  b.listName.clear();
  AppendCp1251(b.listName, name);
  b.listPath.assign(folder.ListPathWithSlash).append(b.listName);

  FieldRow& row = b.row;
  row.Clear();
  row.SetNumber(Field::N, FileCounter);
  row.SetText(Field::Name, b.listName);
  row.SetText(Field::Path, b.listPath);
  if (tag) {
    row.SetText(Field::Title, tag->Title);
    row.SetText(Field::Artist, tag->Artist);
    row.SetText(Field::Album, tag->Album);
    row.SetText(Field::Year, tag->Year);
    row.SetText(Field::Comment, tag->Comment);
    row.AddTag("ID3v1");
  }
  WriteFieldCells(row, DefaultColumnsOf(row), ListEncoding::Cp1251);
  ShowCountAndEndRow(FileCounter);
  ++FileCounter;
}

} // namespace

void AddFileRow(std::string_view name, const ListedFolder& folder, const ReadPlan& plan, FetchStage* stage,
                const ListChoices& choices)
{
  RowBuffers& b = Buffers();
  b.path.assign(folder.PathWithSlash).append(name);

  // Fetched ahead, or read here, at the file's turn, the same way: nothing
  // of the row is written before everything has been read.
  const FetchedFile* fetched = stage != nullptr ? stage->Take(name) : nullptr;
  StageTurn turn(fetched != nullptr ? stage : nullptr);
  if (fetched == nullptr) {
    ReadOnlyFile file;
    try {
      file.OpenAt(folder.Fd, b.path.c_str() + folder.PathWithSlash.size(), b.path);
    } catch (const OpenError& error) {
      if (!Host->SkipUnopenable(error))
        throw;
      return;
    }
    b.own.Clear();
    plan.Read(file, name, b.own, nullptr);
    fetched = &b.own;
  } else if (fetched->OpenErrno != 0) {
    OpenError error(b.path, fetched->OpenErrno);
    if (!Host->SkipUnopenable(error))
      throw error;
    return;
  }

  // The command line's further choices take their own path, so the
  // window's list stays as it is.
  std::string_view record;
  std::size_t numberAt = 0;
  if (!ExtendedRows(choices))
    WritePlainRow(name, folder, *fetched);
  else if (fetched != &b.own && stage->TakenRecord(record, numberAt))
    AddRecordMadeAhead(record, numberAt); // made by the thread that fetched it
  else
    AddTaggedRow(*fetched, name, folder.ListPathWithSlash,
                 choices.Relative ? std::string_view(b.path).substr(folder.RootSize) : std::string_view(b.path), choices);
}

} // namespace melvanta
