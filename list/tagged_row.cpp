#include "list/tagged_row.h"

#include "list/id3v1.h"
#include "list/id3v2.h"
#include "list/list_host.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/record_writer.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"
#include "runtime/text_encoding.h"

#include <charconv>
#include <memory>
#include <stdexcept>
#include <vector>

namespace melvanta {

namespace {

constexpr std::string_view Id3v2Names[] = {"ID3v2.2", "ID3v2.3", "ID3v2.4"};

// The texts of one ID3v1 trailer in the list's encoding.
struct V1Texts {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
};

// One file's row, with the bytes of its ID3v2 tag and their texts.
struct PendingRow {
  std::int32_t Number = 0;
  std::string ListName;
  std::string ListPath;
  bool HasV1 = false;
  V1Texts V1;
  TagBytes Tag; // the ID3v2 tag as read, empty when there is none
  Id3v2Texts V2;
  bool Parsed = false;
};

void ConvertV1(std::string& out, std::string_view bytes)
{
  out.clear();
  if (Choices.Encoding == ListEncoding::Utf8) {
    if (Choices.TrailerCharset == V1Charset::Latin1)
      AppendUtf8FromLatin1(out, bytes);
    else
      AppendUtf8FromCp1251(out, bytes);
  } else if (Choices.TrailerCharset == V1Charset::Latin1) {
    AppendCp1251FromLatin1(out, bytes);
  } else {
    out.append(bytes);
  }
}

// The trailer of a file of `size` bytes, when it has one; `trailer` holds it.
bool ReadTrailer(ReadOnlyFile& file, std::int64_t size, char (&trailer)[TrailerSize], V1Texts& texts)
{
  if (size < TrailerSize)
    return false;
  file.Seek(size - TrailerSize);
  if (file.Read(trailer, TrailerSize) != TrailerSize)
    return false;
  std::optional<TagFields> fields = ReadTagFields(trailer);
  if (!fields)
    return false;
  ConvertV1(texts.Title, fields->Title);
  ConvertV1(texts.Artist, fields->Artist);
  ConvertV1(texts.Album, fields->Album);
  ConvertV1(texts.Year, fields->Year);
  ConvertV1(texts.Comment, fields->Comment);
  return true;
}

// Field by field under Choices.Tags: ID3v2's text where it has one, else
// ID3v1's, of the tags that were found.
std::string_view Pick(const std::string& v2, bool hasV2, const std::string& v1, bool hasV1)
{
  if (hasV2 && !v2.empty())
    return v2;
  return hasV1 ? std::string_view(v1) : std::string_view();
}

// The row's record or cells, its count shown, as the walk's thread does.
void WriteRow(const PendingRow& row)
{
  const bool hasV2 = row.V2.MajorVersion >= 2 && row.V2.MajorVersion <= 4;
  Record record;
  record.Number = row.Number;
  record.Name = row.ListName;
  record.Path = row.ListPath;
  record.Title = Pick(row.V2.Title, hasV2, row.V1.Title, row.HasV1);
  record.Artist = Pick(row.V2.Artist, hasV2, row.V1.Artist, row.HasV1);
  record.Album = Pick(row.V2.Album, hasV2, row.V1.Album, row.HasV1);
  record.Year = Pick(row.V2.Year, hasV2, row.V1.Year, row.HasV1);
  record.Comment = Pick(row.V2.Comment, hasV2, row.V1.Comment, row.HasV1);
  if (hasV2)
    record.Tags[record.TagCount++] = Id3v2Names[row.V2.MajorVersion - 2];
  if (row.HasV1)
    record.Tags[record.TagCount++] = "ID3v1";

  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, row.Number).ptr;
  const std::string_view count(digits, static_cast<std::size_t>(end - digits));

  if (Choices.Records != RecordFormat::None) {
    static std::string bytes;
    bytes.clear();
    if (Choices.Records == RecordFormat::Csv)
      AppendCsvRecord(bytes, record);
    else
      AppendJsonRecord(bytes, record);
    Host->ShowCount(count);
    // One write: the list holds whole records only.
    ListFile.Write(std::string_view(bytes));
    return;
  }
  WriteRowHead(row.Number, row.ListName, row.ListPath);
  if (record.TagCount > 0)
    WriteTagCells(TagFields{record.Title, record.Artist, record.Album, record.Year, record.Comment});
  // The count is shown before the row end is written, as on the first path.
  Host->ShowCount(count);
  WriteRowEnd();
}

// The rows wait here only while one is being made: the run has one thread,
// and TagLib reads each tag on it, at the file's turn (threads beside the
// walk only ever warm the cache).
class TagPipeline {
public:
  // Reads the row's ID3v2 texts and writes it.
  void Submit(std::unique_ptr<PendingRow> row)
  {
    if (!row->Parsed) {
      try {
        ParseId3v2(row->Tag.View(), Choices.Encoding, row->V2);
      } catch (...) {
        // Only an allocation can fail: the tag is listed without texts.
        int version = row->V2.MajorVersion;
        row->V2 = Id3v2Texts{};
        row->V2.MajorVersion = version;
      }
      row->Parsed = true;
    }
    WriteRow(*row);
    Recycle(std::move(row));
  }

  // A row to fill: the one written before, its buffers kept, or a new one.
  std::unique_ptr<PendingRow> TakeRow()
  {
    if (!free_)
      return std::make_unique<PendingRow>();
    return std::move(free_);
  }

  // Nothing waits: every row is written at its file's turn.
  void Finish() {}

  // Takes a written row back, to be filled again.
  void Recycle(std::unique_ptr<PendingRow> row)
  {
    row->ListName.clear();
    row->ListPath.clear();
    row->HasV1 = false;
    row->Tag.Clear();
    // A large tag's room is not kept for the next.
    if (row->Tag.Capacity() > 1024 * 1024)
      row->Tag.Release();
    row->V2.MajorVersion = 0;
    row->Parsed = false;
    free_ = std::move(row);
  }

private:
  std::unique_ptr<PendingRow> free_;
};

TagPipeline& Pipeline()
{
  static TagPipeline pipeline;
  return pipeline;
}

} // namespace

void AppendListName(std::string& out, std::string_view name)
{
  if (Choices.Encoding == ListEncoding::Utf8)
    AppendUtf8Name(out, name);
  else
    AppendCp1251(out, name);
}

void AppendListPath(std::string& out, std::string_view path) { AppendPathByName(out, path, AppendListName); }

void AddTaggedRow(ReadOnlyFile& file, std::string_view name, std::string_view listFolder)
{
  if (Choices.Tags != TagChoice::V1 && ParseId3v2 == nullptr)
    throw std::logic_error("ID3v2 tags need a parser");
  std::unique_ptr<PendingRow> row = Pipeline().TakeRow();
  row->Number = FileCounter;
  const std::int64_t size = file.Size();

  // Everything is read before anything of the row is written.
  char trailer[TrailerSize] = {};
  row->HasV1 = Choices.Tags != TagChoice::V2 && ReadTrailer(file, size, trailer, row->V1);
  if (Choices.Tags != TagChoice::V1)
    row->V2.MajorVersion = ReadId3v2Bytes(file, size, row->Tag);

  AppendListName(row->ListName, name);
  row->ListPath.assign(listFolder).append(row->ListName);
  ++FileCounter;

  if (row->Tag.Empty()) {
    // No texts to read.
    row->Parsed = true;
    if (Choices.Tags == TagChoice::V1) {
      WriteRow(*row);
      Pipeline().Recycle(std::move(row));
      return;
    }
  }
  Pipeline().Submit(std::move(row));
}

void FinishTaggedRows()
{
  Pipeline().Finish();
}

} // namespace melvanta
