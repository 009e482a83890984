#include "list/tagged_row.h"

#include "list/tag_values.h"
#include "formats/id3v1.h"
#include "formats/id3v2_header.h"
#include "list/choices.h"
#include "list/list_host.h"
#include "list/list_names.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/read_plan.h"
#include "list/field_row.h"
#include "list/record_writer.h"
#include "list/row_gatherer.h"
#include "list/row_sorter.h"
#include "list/sort_key.h"
#include "runtime/cp1251.h"
#include "runtime/decimal.h"
#include "runtime/text_encoding.h"


namespace melvanta {

namespace {

// One file's row as the walk's thread makes it: the texts its tags give,
// in the list's encoding, and the row of fields that views them.
struct TaggedRow {
  std::string ListName;
  std::string ListPath;
  bool HasV1 = false;
  TagTexts V1;    ///< the trailer's five texts
  TagTexts Other; ///< the file's own tag, or an MP3's APE tag
  FieldRow Fields;
};

void ConvertV1(std::string& out, std::string_view bytes, const ListChoices& choices)
{
  out.clear();
  AppendV1Text(out, bytes, choices.Encoding, choices.TrailerCharset);
}

// The texts of a trailer, when the file ends in one: an MP3's and any
// other kind's alike.
bool ConvertTrailer(bool hasTrailer, const char (&trailer)[TrailerSize], TagTexts& texts, const ListChoices& choices)
{
  if (!hasTrailer)
    return false;
  std::optional<TagFields> fields = ReadTagFields(trailer);
  if (!fields)
    return false;
  ConvertV1(texts.Title, fields->Title, choices);
  ConvertV1(texts.Artist, fields->Artist, choices);
  ConvertV1(texts.Album, fields->Album, choices);
  ConvertV1(texts.Year, fields->Year, choices);
  ConvertV1(texts.Comment, fields->Comment, choices);
  return true;
}

// A text TagLib gave in UTF-8, in the list's encoding: in Windows-1251 '?'
// for what it lacks; anything that is not UTF-8 after all a U+FFFD.
void ConvertUtf8(std::string& out, std::string_view utf8, bool toUtf8)
{
  out.clear();
  if (toUtf8 && IsUtf8(utf8)) {
    out.append(utf8);
    return;
  }
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0xFFFD;
    const std::size_t length = DecodeUtf8(utf8, i, cp);
    i += length > 0 ? length : 1;
    if (length == 0)
      cp = 0xFFFD;
    if (toUtf8)
      AppendUtf8(out, cp);
    else
      out += Cp1251FromCodePoint(cp);
  }
}

void ConvertAudioTexts(const AudioInfo& audio, TagTexts& texts, const ListChoices& choices)
{
  const bool toUtf8 = choices.Encoding == ListEncoding::Utf8;
  ConvertUtf8(texts.Title, audio.Title, toUtf8);
  ConvertUtf8(texts.Artist, audio.Artist, toUtf8);
  ConvertUtf8(texts.Album, audio.Album, toUtf8);
  ConvertUtf8(texts.Year, audio.Year, toUtf8);
  ConvertUtf8(texts.Comment, audio.Comment, toUtf8);
  ConvertUtf8(texts.AlbumArtist, audio.AlbumArtist, toUtf8);
  ConvertUtf8(texts.Genre, audio.Genre, toUtf8);
  ConvertUtf8(texts.Composer, audio.Composer, toUtf8);
}

bool HasV2(const Id3v2Texts& v2) { return !Id3v2Name(v2.MajorVersion).empty(); }

// An MP3's APE tag: the only tag its AudioInfo names.
bool HasApe(const FetchedFile& fetched) { return fetched.Kind == AudioKind::Mp3 && fetched.Audio.TagCount > 0; }

// The five texts and the tags read, as the window's columns show them: an
// MP3's picked from its ID3 tags, another file's from its own and then its
// trailer's.
void FillTexts(FieldRow& fields, const TaggedRow& row, const FetchedFile& fetched, const Id3v2Texts& v2)
{
  const TagTexts& t = row.Other;
  fields.SetTags();
  if (fetched.Kind != AudioKind::Mp3) {
    fields.SetText(Field::Title, FirstText(t.Title, true, row.V1.Title, row.HasV1));
    fields.SetText(Field::Artist, FirstText(t.Artist, true, row.V1.Artist, row.HasV1));
    fields.SetText(Field::Album, FirstText(t.Album, true, row.V1.Album, row.HasV1));
    fields.SetText(Field::Year, FirstText(t.Year, true, row.V1.Year, row.HasV1));
    fields.SetText(Field::Comment, FirstText(t.Comment, true, row.V1.Comment, row.HasV1));
    for (std::size_t i = 0; i < fetched.Audio.TagCount; ++i)
      fields.AddTag(fetched.Audio.TagNames[i]);
    return;
  }
  const bool hasV2 = HasV2(v2);
  // An APE tag (read under --tags=best) comes between the ID3 tags.
  const bool ape = HasApe(fetched);
  const bool later = ape || row.HasV1;
  fields.SetText(Field::Title, FirstText(v2.Title, hasV2, FirstText(t.Title, ape, row.V1.Title, row.HasV1), later));
  fields.SetText(Field::Artist,
                 FirstText(v2.Artist, hasV2, FirstText(t.Artist, ape, row.V1.Artist, row.HasV1), later));
  fields.SetText(Field::Album, FirstText(v2.Album, hasV2, FirstText(t.Album, ape, row.V1.Album, row.HasV1), later));
  fields.SetText(Field::Year, FirstText(v2.Year, hasV2, FirstText(t.Year, ape, row.V1.Year, row.HasV1), later));
  fields.SetText(Field::Comment,
                 FirstText(v2.Comment, hasV2, FirstText(t.Comment, ape, row.V1.Comment, row.HasV1), later));
  if (hasV2)
    fields.AddTag(Id3v2Name(v2.MajorVersion));
  if (ape)
    fields.AddTag("APE");
  if (row.HasV1)
    fields.AddTag("ID3v1");
}

// Every field of the row, whichever were chosen: the cost is a few stores.
void FillRow(FieldRow& fields, const TaggedRow& row, const FetchedFile& fetched, const Id3v2Texts& v2,
             const ListChoices& choices)
{
  FillTexts(fields, row, fetched, v2);
  const AudioInfo& audio = fetched.Audio;
  const TagTexts& t = row.Other;
  if (fetched.Kind == AudioKind::Mp3) {
    const bool hasV2 = HasV2(v2);
    const bool ape = HasApe(fetched);
    fields.SetText(Field::AlbumArtist, FirstText(v2.AlbumArtist, hasV2, t.AlbumArtist, ape));
    fields.SetText(Field::Composer, FirstText(v2.Composer, hasV2, t.Composer, ape));
    NumberPair track;
    NumberPair disc;
    if (hasV2) {
      track = SplitNumber(v2.Track);
      disc = SplitNumber(v2.Disc);
    }
    if (ape) {
      if (track.Number < 0)
        track = {audio.Track, audio.TrackTotal};
      if (disc.Number < 0)
        disc = {audio.Disc, audio.DiscTotal};
    }
    if (track.Number < 0 && row.HasV1)
      track.Number = V1Track(fetched.Trailer);
    fields.SetNumber(Field::Track, track.Number);
    fields.SetNumber(Field::TrackTotal, track.Total);
    fields.SetNumber(Field::Disc, disc.Number);
    fields.SetNumber(Field::DiscTotal, disc.Total);
    // The readers resolve genre numbers; a number they left is resolved here.
    if (hasV2 && !v2.Genre.empty()) {
      fields.SetText(Field::Genre, ResolveGenre(v2.Genre));
    } else if (ape && !t.Genre.empty()) {
      fields.SetText(Field::Genre, ResolveGenre(t.Genre));
    } else if (row.HasV1) {
      fields.SetText(Field::Genre, V1Genre(fetched.Trailer));
    }
    // Under --tags=v1 the ID3v2 tag, where pictures are, is not read.
    if (TakesId3v2(choices.Tags))
      fields.SetBool(Field::Cover, (hasV2 && v2.Picture) || (ape && audio.Cover));
  } else {
    fields.SetText(Field::AlbumArtist, t.AlbumArtist);
    if (!t.Genre.empty())
      fields.SetText(Field::Genre, ResolveGenre(t.Genre));
    else if (row.HasV1)
      fields.SetText(Field::Genre, V1Genre(audio.Trailer));
    fields.SetText(Field::Composer, t.Composer);
    fields.SetNumber(Field::Track, audio.Track >= 0 || !row.HasV1 ? audio.Track : V1Track(audio.Trailer));
    fields.SetNumber(Field::TrackTotal, audio.TrackTotal);
    fields.SetNumber(Field::Disc, audio.Disc);
    fields.SetNumber(Field::DiscTotal, audio.DiscTotal);
    if (fetched.Kind != AudioKind::Other)
      fields.SetBool(Field::Cover, audio.Cover);
  }
  fields.SetNumber(Field::Length, audio.LengthMillis, FieldValue::Type::Seconds);
  fields.SetNumber(Field::Duration, audio.LengthMillis, FieldValue::Type::Clock);
  fields.LengthExact = audio.LengthExact;
  fields.SetText(Field::Damage, audio.Damage);
  fields.SetNumber(Field::Bitrate, audio.Bitrate);
  if (audio.Mode != BitrateMode::Unknown)
    fields.SetText(Field::BitrateMode, audio.Mode == BitrateMode::Cbr ? "cbr" : "vbr");
  fields.SetNumber(Field::SampleRate, audio.SampleRate);
  fields.SetNumber(Field::Channels, audio.Channels);
  if (fetched.Kind != AudioKind::Other)
    fields.SetText(Field::Format, audio.Format);
  fields.SetNumber(Field::Size, fetched.Size);
  // A time before 1970 is a time too.
  if (fetched.ModifiedSeconds != -1)
    fields[Field::Mtime] = {FieldValue::Type::Time, {}, fetched.ModifiedSeconds};
}

// The record of a record format, whole, as the list holds it; with
// `numberAt`, its number left out (HoldRow).
void AppendRecordBytes(std::string& bytes, const FieldRow& fields, std::size_t* numberAt, const ListChoices& choices)
{
  if (choices.Records == RecordFormat::Csv)
    AppendCsvFields(bytes, fields, ListedFields(choices), choices.Excel, numberAt);
  else
    AppendJsonFields(bytes, fields, ListedFields(choices), numberAt);
}

// The cells of a text or HTML row, without its end: the window's short row
// where the default columns meet a file without tags.
void WriteCells(const FieldRow& fields, const ListChoices& choices)
{
  WriteFieldCells(fields, choices.Fields.empty() ? DefaultColumnsOf(fields) : ListedFields(choices), choices.Encoding);
}

// A row of a sorted list: its bytes and key held by SortedRows, to be
// numbered and written once the walk is done. The count is the walk's.
void HoldRow(const FieldRow& fields, const ListChoices& choices)
{
  static std::string bytes;
  static std::string key;
  bytes.clear();
  std::size_t numberAt = std::string::npos;
  if (choices.Records != RecordFormat::None) {
    AppendRecordBytes(bytes, fields, &numberAt, choices);
  } else {
    RowCapture capture(bytes);
    WriteCells(fields, choices);
    WriteRowEnd();
    numberAt = capture.NumberAt;
  }
  key.clear();
  AppendSortKey(key, fields, choices.Sort, choices.Encoding == ListEncoding::Utf8);
  Host->ShowCount(Decimal(static_cast<std::int32_t>(fields[Field::N].Number)).View());
  SortedRows->Add(key, bytes,
                  numberAt == std::string::npos ? RowSorter::NoNumber : static_cast<std::uint32_t>(numberAt));
}

// The row's record or cells, its count shown, as the walk's thread does
// (or held for a sorted list); then the host's gatherer takes it.
void WriteRow(const FieldRow& fields, std::string_view path, const ListChoices& choices)
{
  const auto number = static_cast<std::int32_t>(fields[Field::N].Number);
  if (SortedRows != nullptr) {
    HoldRow(fields, choices);
  } else if (choices.Records == RecordFormat::Report) {
    // The report's page is written at the end, from what was gathered.
    Host->ShowCount(Decimal(number).View());
  } else if (choices.Records != RecordFormat::None) {
    thread_local std::string bytes;
    bytes.clear();
    AppendRecordBytes(bytes, fields, nullptr, choices);
    Host->ShowCount(Decimal(number).View());
    // One write: the list holds whole records only.
    ListFile.Write(std::string_view(bytes));
  } else {
    WriteCells(fields, choices);
    ShowCountAndEndRow(number);
  }
  if (RowGatherer* gatherer = Host->Gatherer())
    gatherer->Gather(fields, path);
}

// The row of `fetched` numbered `number`, in `row`'s buffers: the texts its
// tags give in the list's encoding, picked as the choices' tags ask, and
// every field of the row.
void MakeRow(TaggedRow& row, const ListChoices& choices, const FetchedFile& fetched, std::string_view name,
             std::string_view listFolder, std::string_view path, std::int64_t number)
{
  const bool mp3 = fetched.Kind == AudioKind::Mp3;
  // Under --tags an MP3 takes the ID3 tags asked for; any other kind its
  // own tag, then what its ID3 tags add.
  row.HasV1 = mp3 ? TakesId3v1(choices.Tags) && ConvertTrailer(fetched.HasTrailer, fetched.Trailer, row.V1, choices)
                  : ConvertTrailer(fetched.Audio.HasTrailer, fetched.Audio.Trailer, row.V1, choices);
  if (!mp3 || HasApe(fetched))
    ConvertAudioTexts(fetched.Audio, row.Other, choices);
  row.ListName.clear();
  AppendListName(row.ListName, name, choices.Encoding, choices.TrailerCharset);
  row.ListPath.assign(listFolder).append(row.ListName);

  FieldRow& fields = row.Fields;
  fields.Clear();
  fields.SetNumber(Field::N, number);
  fields.SetText(Field::Name, row.ListName);
  fields.SetText(Field::Path, row.ListPath);
  // The readable name cannot lead a script back to the file: its bytes can.
  if (choices.Records == RecordFormat::Jsonl && !IsUtf8(path))
    fields.PathBytes = path;
  static const Id3v2Texts none;
  FillRow(fields, row, fetched, TakesId3v2(choices.Tags) ? fetched.V2 : none, choices);
}

} // namespace

void AddTaggedRow(const FetchedFile& fetched, std::string_view name, std::string_view listFolder,
                  std::string_view path, const ListChoices& choices)
{
  // Kept from row to row, so that a row allocates nothing once the longest
  // texts have been seen.
  thread_local TaggedRow row;
  MakeRow(row, choices, fetched, name, listFolder, path, FileCounter);
  ++FileCounter;
  WriteRow(row.Fields, path, choices);
}

bool RecordsAhead(const ListChoices& choices, bool gathered, bool sorted)
{
  return ExtendedRows(choices) && (choices.Records == RecordFormat::Csv || choices.Records == RecordFormat::Jsonl) &&
         !gathered && !sorted;
}

void MakeRecordAhead(std::string& bytes, std::size_t& numberAt, const ListChoices& choices, const FetchedFile& fetched,
                     std::string_view name, std::string_view listFolder, std::string_view path)
{
  // The fetching thread's own buffers.
  thread_local TaggedRow row;
  MakeRow(row, choices, fetched, name, listFolder, path, 0);
  bytes.clear();
  numberAt = std::string::npos;
  AppendRecordBytes(bytes, row.Fields, &numberAt, choices);
}

void AddRecordMadeAhead(std::string_view bytes, std::size_t numberAt)
{
  const auto number = static_cast<std::int32_t>(FileCounter);
  ++FileCounter;
  const Decimal digits(number);
  Host->ShowCount(digits.View());
  if (numberAt == std::string::npos) {
    ListFile.Write(bytes);
    return;
  }
  // The walk's thread's own; one write, as for a record made here.
  thread_local std::string whole;
  whole.assign(bytes.substr(0, numberAt)).append(digits.View()).append(bytes.substr(numberAt));
  ListFile.Write(std::string_view(whole));
}

} // namespace melvanta
