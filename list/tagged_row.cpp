#include "list/tagged_row.h"

#include "list/id3v1.h"
#include "list/id3v2.h"
#include "list/list_host.h"
#include "list/list_names.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/read_plan.h"
#include "list/record_writer.h"
#include "runtime/cp1251.h"
#include "runtime/decimal.h"
#include "runtime/text_encoding.h"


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

// One file's row: what its tags give, in the list's encoding.
struct TaggedRow {
  std::int32_t Number = 0;
  std::string ListName;
  std::string ListPath;
  bool HasV1 = false;
  V1Texts V1;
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

// The trailer's texts, when the file has one.
bool ConvertTrailer(const FetchedFile& fetched, V1Texts& texts)
{
  if (!fetched.HasTrailer)
    return false;
  std::optional<TagFields> fields = ReadTagFields(fetched.Trailer);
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
void WriteRow(const TaggedRow& row, const Id3v2Texts& v2)
{
  const bool hasV2 = v2.MajorVersion >= 2 && v2.MajorVersion <= 4;
  Record record;
  record.Number = row.Number;
  record.Name = row.ListName;
  record.Path = row.ListPath;
  record.Title = Pick(v2.Title, hasV2, row.V1.Title, row.HasV1);
  record.Artist = Pick(v2.Artist, hasV2, row.V1.Artist, row.HasV1);
  record.Album = Pick(v2.Album, hasV2, row.V1.Album, row.HasV1);
  record.Year = Pick(v2.Year, hasV2, row.V1.Year, row.HasV1);
  record.Comment = Pick(v2.Comment, hasV2, row.V1.Comment, row.HasV1);
  if (hasV2)
    record.Tags[record.TagCount++] = Id3v2Names[v2.MajorVersion - 2];
  if (row.HasV1)
    record.Tags[record.TagCount++] = "ID3v1";

  if (Choices.Records != RecordFormat::None) {
    static std::string bytes;
    bytes.clear();
    if (Choices.Records == RecordFormat::Csv)
      AppendCsvRecord(bytes, record);
    else
      AppendJsonRecord(bytes, record);
    Host->ShowCount(Decimal(row.Number).View());
    // One write: the list holds whole records only.
    ListFile.Write(std::string_view(bytes));
    return;
  }
  WriteRowHead(row.Number, row.ListName, row.ListPath);
  if (record.TagCount > 0)
    WriteTagCells(TagFields{record.Title, record.Artist, record.Album, record.Year, record.Comment});
  ShowCountAndEndRow(row.Number);
}

} // namespace

void AddTaggedRow(const FetchedFile& fetched, std::string_view name, std::string_view listFolder)
{
  // Kept from row to row, so that a row allocates nothing once the longest
  // texts have been seen.
  static TaggedRow row;
  row.Number = FileCounter;
  row.HasV1 = Choices.Tags != TagChoice::V2 && ConvertTrailer(fetched, row.V1);
  row.ListName.clear();
  AppendListName(row.ListName, name);
  row.ListPath.assign(listFolder).append(row.ListName);
  ++FileCounter;
  static const Id3v2Texts none;
  WriteRow(row, Choices.Tags != TagChoice::V1 ? fetched.V2 : none);
}

} // namespace melvanta
