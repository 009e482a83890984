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
#include <stdexcept>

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

// Kept across calls so that the per-file step allocates little once the
// longest texts have been seen.
struct TaggedBuffers {
  std::string listName;
  std::string listPath;
  V1Texts v1;
  Id3v2Texts v2;
  std::string record;
};

TaggedBuffers& Buffers()
{
  static TaggedBuffers buffers;
  return buffers;
}

void ConvertV1(std::string& out, std::string_view bytes)
{
  out.clear();
  if (Choices.Encoding == ListEncoding::Utf8) {
    if (Choices.V1 == V1Charset::Latin1)
      AppendUtf8FromLatin1(out, bytes);
    else
      AppendUtf8FromCp1251(out, bytes);
  } else if (Choices.V1 == V1Charset::Latin1) {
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

} // namespace

void AppendListName(std::string& out, std::string_view name)
{
  if (Choices.Encoding == ListEncoding::Utf8)
    AppendUtf8Name(out, name);
  else
    AppendCp1251(out, name);
}

void AppendListPath(std::string& out, std::string_view path)
{
  if (Choices.Encoding == ListEncoding::Utf8)
    AppendUtf8Path(out, path);
  else
    AppendCp1251Path(out, path);
}

void AddTaggedRow(ReadOnlyFile& file, std::string_view name, std::string_view listFolder)
{
  TaggedBuffers& b = Buffers();
  const std::int64_t size = file.Size();

  // Everything is read before anything of the row is written.
  char trailer[TrailerSize] = {};
  const bool hasV1 = Choices.Tags != TagChoice::V2 && ReadTrailer(file, size, trailer, b.v1);
  bool hasV2 = false;
  if (Choices.Tags != TagChoice::V1) {
    if (ReadId3v2 == nullptr)
      throw std::logic_error("ID3v2 tags need a reader");
    ReadId3v2(file, size, Choices.Encoding, b.v2);
    hasV2 = b.v2.MajorVersion >= 2 && b.v2.MajorVersion <= 4;
  }

  b.listName.clear();
  AppendListName(b.listName, name);
  b.listPath.assign(listFolder).append(b.listName);

  Record record;
  record.Number = FileCounter;
  record.Name = b.listName;
  record.Path = b.listPath;
  record.Title = Pick(b.v2.Title, hasV2, b.v1.Title, hasV1);
  record.Artist = Pick(b.v2.Artist, hasV2, b.v1.Artist, hasV1);
  record.Album = Pick(b.v2.Album, hasV2, b.v1.Album, hasV1);
  record.Year = Pick(b.v2.Year, hasV2, b.v1.Year, hasV1);
  record.Comment = Pick(b.v2.Comment, hasV2, b.v1.Comment, hasV1);
  if (hasV2)
    record.Tags[record.TagCount++] = Id3v2Names[b.v2.MajorVersion - 2];
  if (hasV1)
    record.Tags[record.TagCount++] = "ID3v1";

  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, FileCounter).ptr;
  const std::string_view count(digits, static_cast<std::size_t>(end - digits));

  if (Choices.Records != RecordFormat::None) {
    b.record.clear();
    if (Choices.Records == RecordFormat::Csv)
      AppendCsvRecord(b.record, record);
    else
      AppendJsonRecord(b.record, record);
    Host->ShowCount(count);
    // One write: the list holds whole records only.
    ListFile.Write(std::string_view(b.record));
  } else {
    WriteRowHead(FileCounter, b.listName, b.listPath);
    if (record.TagCount > 0)
      WriteTagCells(TagFields{record.Title, record.Artist, record.Album, record.Year, record.Comment});
    // The count is shown before the row end is written, as on the first path.
    Host->ShowCount(count);
    WriteRowEnd();
  }
  ++FileCounter;
}

} // namespace melvanta
