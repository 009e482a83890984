#include "list/tagged_row.h"

#include "list/tag_values.h"
#include "formats/id3v1.h"
#include "formats/id3v2_header.h"
#include "list/list_host.h"
#include "list/list_names.h"
#include "list/list_state.h"
#include "list/list_writer.h"
#include "list/read_plan.h"
#include "list/record_writer.h"
#include "list/row_gatherer.h"
#include "list/row_sorter.h"
#include "list/sort_key.h"
#include "runtime/cp1251.h"
#include "runtime/decimal.h"
#include "runtime/text_encoding.h"


namespace melvanta {

namespace {

// The texts of one ID3v1 trailer in the list's encoding.
struct V1Texts {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
};

// The texts of a file that is not MP3, in the list's encoding.
struct AudioTexts {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  std::string AlbumArtist;
  std::string Genre;
  std::string Composer;
};

// One file's row: what its tags give, in the list's encoding.
struct TaggedRow {
  std::int32_t Number = 0;
  std::string ListName;
  std::string ListPath;
  /// The real path, when its bytes are not valid UTF-8 and the list is
  /// JSON Lines; else empty.
  std::string_view PathBytes;
  bool HasV1 = false;
  V1Texts V1;
  AudioTexts Other;
};

void ConvertV1(std::string& out, std::string_view bytes)
{
  out.clear();
  AppendV1Text(out, bytes, Choices.Encoding, Choices.TrailerCharset);
}

// The texts of a trailer, when the file ends in one: an MP3's and any
// other kind's alike.
bool ConvertTrailer(bool hasTrailer, const char (&trailer)[TrailerSize], V1Texts& texts)
{
  if (!hasTrailer)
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

// A text TagLib gave in UTF-8, in the list's encoding: in Windows-1251 '?'
// for what it lacks; anything that is not UTF-8 after all a U+FFFD.
void ConvertUtf8(std::string& out, std::string_view utf8)
{
  out.clear();
  const bool toUtf8 = Choices.Encoding == ListEncoding::Utf8;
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

void ConvertAudioTexts(const AudioInfo& audio, AudioTexts& texts)
{
  ConvertUtf8(texts.Title, audio.Title);
  ConvertUtf8(texts.Artist, audio.Artist);
  ConvertUtf8(texts.Album, audio.Album);
  ConvertUtf8(texts.Year, audio.Year);
  ConvertUtf8(texts.Comment, audio.Comment);
  ConvertUtf8(texts.AlbumArtist, audio.AlbumArtist);
  ConvertUtf8(texts.Genre, audio.Genre);
  ConvertUtf8(texts.Composer, audio.Composer);
}

bool HasV2(const Id3v2Texts& v2) { return !Id3v2Name(v2.MajorVersion).empty(); }

// An MP3's APE tag: the only tag its AudioInfo names.
bool HasApe(const FetchedFile& fetched) { return fetched.Kind == AudioKind::Mp3 && fetched.Audio.TagCount > 0; }

// The five texts and the tags read, as the window's columns show them: an
// MP3's picked from its ID3 tags, another file's from its own and then its
// trailer's.
void FillRecord(Record& record, const TaggedRow& row, const FetchedFile& fetched, const Id3v2Texts& v2)
{
  if (fetched.Kind != AudioKind::Mp3) {
    const AudioTexts& t = row.Other;
    record.Title = FirstText(t.Title, true, row.V1.Title, row.HasV1);
    record.Artist = FirstText(t.Artist, true, row.V1.Artist, row.HasV1);
    record.Album = FirstText(t.Album, true, row.V1.Album, row.HasV1);
    record.Year = FirstText(t.Year, true, row.V1.Year, row.HasV1);
    record.Comment = FirstText(t.Comment, true, row.V1.Comment, row.HasV1);
    for (std::size_t i = 0; i < fetched.Audio.TagCount && i < std::size(record.Tags); ++i)
      record.Tags[record.TagCount++] = fetched.Audio.TagNames[i];
    return;
  }
  const bool hasV2 = HasV2(v2);
  // An APE tag (read under --tags=best) comes between the ID3 tags.
  const bool ape = HasApe(fetched);
  const AudioTexts& t = row.Other;
  const bool later = ape || row.HasV1;
  record.Title = FirstText(v2.Title, hasV2, FirstText(t.Title, ape, row.V1.Title, row.HasV1), later);
  record.Artist = FirstText(v2.Artist, hasV2, FirstText(t.Artist, ape, row.V1.Artist, row.HasV1), later);
  record.Album = FirstText(v2.Album, hasV2, FirstText(t.Album, ape, row.V1.Album, row.HasV1), later);
  record.Year = FirstText(v2.Year, hasV2, FirstText(t.Year, ape, row.V1.Year, row.HasV1), later);
  record.Comment = FirstText(v2.Comment, hasV2, FirstText(t.Comment, ape, row.V1.Comment, row.HasV1), later);
  if (hasV2)
    record.Tags[record.TagCount++] = Id3v2Name(v2.MajorVersion);
  if (ape)
    record.Tags[record.TagCount++] = "APE";
  if (row.HasV1)
    record.Tags[record.TagCount++] = "ID3v1";
}

void SetText(FieldValue& value, std::string_view text)
{
  value.Kind = text.empty() ? FieldValue::Type::None : FieldValue::Type::Text;
  value.Text = text;
}

void SetNumber(FieldValue& value, std::int64_t number, FieldValue::Type type = FieldValue::Type::Number)
{
  value.Kind = number >= 0 ? type : FieldValue::Type::None;
  value.Number = number;
}

void SetBool(FieldValue& value, bool yes)
{
  value.Kind = FieldValue::Type::Bool;
  value.Number = yes ? 1 : 0;
}

// Every field of the row, whichever were chosen: the cost is a few stores.
void FillFields(FieldRow& fields, const Record& record, const TaggedRow& row, const FetchedFile& fetched,
                const Id3v2Texts& v2)
{
  for (FieldValue& value : fields.Values)
    value = FieldValue{};
  SetNumber(fields[Field::N], record.Number);
  fields[Field::Name] = {FieldValue::Type::Text, record.Name, 0};
  fields[Field::Path] = {FieldValue::Type::Text, record.Path, 0};
  SetText(fields[Field::Title], record.Title);
  SetText(fields[Field::Artist], record.Artist);
  SetText(fields[Field::Album], record.Album);
  SetText(fields[Field::Year], record.Year);
  SetText(fields[Field::Comment], record.Comment);
  fields[Field::Tags].Kind = FieldValue::Type::Tags;
  fields.TagCount = record.TagCount;
  for (std::size_t i = 0; i < record.TagCount; ++i)
    fields.Tags[i] = record.Tags[i];
  fields.PathBytes = record.PathBytes;

  const AudioInfo& audio = fetched.Audio;
  if (fetched.Kind == AudioKind::Mp3) {
    const bool hasV2 = HasV2(v2);
    const bool ape = HasApe(fetched);
    const AudioTexts& t = row.Other;
    SetText(fields[Field::AlbumArtist], FirstText(v2.AlbumArtist, hasV2, t.AlbumArtist, ape));
    SetText(fields[Field::Composer], FirstText(v2.Composer, hasV2, t.Composer, ape));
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
    SetNumber(fields[Field::Track], track.Number);
    SetNumber(fields[Field::TrackTotal], track.Total);
    SetNumber(fields[Field::Disc], disc.Number);
    SetNumber(fields[Field::DiscTotal], disc.Total);
    // The readers resolve genre numbers; a number they left is resolved here.
    if (hasV2 && !v2.Genre.empty()) {
      SetText(fields[Field::Genre], ResolveGenre(v2.Genre));
    } else if (ape && !t.Genre.empty()) {
      SetText(fields[Field::Genre], ResolveGenre(t.Genre));
    } else if (row.HasV1) {
      SetText(fields[Field::Genre], V1Genre(fetched.Trailer));
    }
    // Under --tags=v1 the ID3v2 tag, where pictures are, is not read.
    if (TakesId3v2(Choices.Tags))
      SetBool(fields[Field::Cover], (hasV2 && v2.Picture) || (ape && audio.Cover));
  } else {
    const AudioTexts& t = row.Other;
    SetText(fields[Field::AlbumArtist], t.AlbumArtist);
    if (!t.Genre.empty())
      SetText(fields[Field::Genre], ResolveGenre(t.Genre));
    else if (row.HasV1)
      SetText(fields[Field::Genre], V1Genre(audio.Trailer));
    SetText(fields[Field::Composer], t.Composer);
    SetNumber(fields[Field::Track], audio.Track >= 0 || !row.HasV1 ? audio.Track : V1Track(audio.Trailer));
    SetNumber(fields[Field::TrackTotal], audio.TrackTotal);
    SetNumber(fields[Field::Disc], audio.Disc);
    SetNumber(fields[Field::DiscTotal], audio.DiscTotal);
    if (fetched.Kind != AudioKind::Other)
      SetBool(fields[Field::Cover], audio.Cover);
  }
  SetNumber(fields[Field::Length], audio.LengthMillis, FieldValue::Type::Seconds);
  SetNumber(fields[Field::Duration], audio.LengthMillis, FieldValue::Type::Clock);
  fields.LengthExact = audio.LengthExact;
  SetText(fields[Field::Damage], audio.Damage);
  SetNumber(fields[Field::Bitrate], audio.Bitrate);
  if (audio.Mode != BitrateMode::Unknown)
    SetText(fields[Field::BitrateMode], audio.Mode == BitrateMode::Cbr ? "cbr" : "vbr");
  SetNumber(fields[Field::SampleRate], audio.SampleRate);
  SetNumber(fields[Field::Channels], audio.Channels);
  if (fetched.Kind != AudioKind::Other)
    SetText(fields[Field::Format], audio.Format);
  SetNumber(fields[Field::Size], fetched.Size);
  if (fetched.ModifiedSeconds != -1) {
    fields[Field::Mtime].Kind = FieldValue::Type::Time;
    fields[Field::Mtime].Number = fetched.ModifiedSeconds;
  }
}

// The record of a record format, whole, as the list holds it; with
// `numberAt`, its number left out (HoldRow).
void AppendRecordBytes(std::string& bytes, const Record& record, const FieldRow& fields, std::size_t* numberAt)
{
  const std::vector<Field>& chosen = Choices.Fields;
  const bool csv = Choices.Records == RecordFormat::Csv;
  if (!chosen.empty() && csv)
    AppendCsvFields(bytes, fields, chosen, Choices.Excel, numberAt);
  else if (!chosen.empty())
    AppendJsonFields(bytes, fields, chosen, numberAt);
  else if (csv)
    AppendCsvRecord(bytes, record, Choices.Excel, numberAt);
  else
    AppendJsonRecord(bytes, record, numberAt);
}

// The cells of a text or HTML row, without its end.
void WriteCells(const Record& record, const FieldRow& fields)
{
  if (!Choices.Fields.empty()) {
    WriteFieldCells(fields, Choices.Fields);
    return;
  }
  WriteRowHead(record.Number, record.Name, record.Path);
  if (record.TagCount > 0)
    WriteTagCells(TagFields{record.Title, record.Artist, record.Album, record.Year, record.Comment});
}

// A row of a sorted list: its bytes and key held by SortedRows, to be
// numbered and written once the walk is done. The count is the walk's.
void HoldRow(const Record& record, const FieldRow& fields)
{
  static std::string bytes;
  static std::string key;
  bytes.clear();
  std::size_t numberAt = std::string::npos;
  if (Choices.Records != RecordFormat::None) {
    AppendRecordBytes(bytes, record, fields, &numberAt);
  } else {
    RowCapture capture(bytes);
    WriteCells(record, fields);
    WriteRowEnd();
    numberAt = capture.NumberAt;
  }
  key.clear();
  AppendSortKey(key, fields, Choices.Sort, Choices.Encoding == ListEncoding::Utf8);
  Host->ShowCount(Decimal(record.Number).View());
  SortedRows->Add(key, bytes,
                  numberAt == std::string::npos ? RowSorter::NoNumber : static_cast<std::uint32_t>(numberAt));
}

// The row's record or cells, its count shown, as the walk's thread does
// (or held for a sorted list); then the host's gatherer takes it.
void WriteRow(const TaggedRow& row, const FetchedFile& fetched, const Id3v2Texts& v2, std::string_view path)
{
  Record record;
  record.Number = row.Number;
  record.Name = row.ListName;
  record.Path = row.ListPath;
  record.PathBytes = row.PathBytes;
  FillRecord(record, row, fetched, v2);

  RowGatherer* gatherer = Host->Gatherer();
  thread_local FieldRow fields;
  if (!Choices.Fields.empty() || SortedRows != nullptr || gatherer != nullptr)
    FillFields(fields, record, row, fetched, v2);

  if (SortedRows != nullptr) {
    HoldRow(record, fields);
  } else if (Choices.Records == RecordFormat::Report) {
    // The report's page is written at the end, from what was gathered.
    Host->ShowCount(Decimal(row.Number).View());
  } else if (Choices.Records != RecordFormat::None) {
    thread_local std::string bytes;
    bytes.clear();
    AppendRecordBytes(bytes, record, fields, nullptr);
    Host->ShowCount(Decimal(row.Number).View());
    // One write: the list holds whole records only.
    ListFile.Write(std::string_view(bytes));
  } else {
    WriteCells(record, fields);
    ShowCountAndEndRow(row.Number);
  }
  if (gatherer != nullptr)
    gatherer->Gather(fields, path);
}

} // namespace

void AddTaggedRow(const FetchedFile& fetched, std::string_view name, std::string_view listFolder,
                  std::string_view path)
{
  // Kept from row to row, so that a row allocates nothing once the longest
  // texts have been seen.
  thread_local TaggedRow row;
  row.Number = FileCounter;
  const bool mp3 = fetched.Kind == AudioKind::Mp3;
  // Under --tags an MP3 takes the ID3 tags asked for; any other kind its
  // own tag, then what its ID3 tags add.
  row.HasV1 = mp3 ? TakesId3v1(Choices.Tags) && ConvertTrailer(fetched.HasTrailer, fetched.Trailer, row.V1)
                  : ConvertTrailer(fetched.Audio.HasTrailer, fetched.Audio.Trailer, row.V1);
  if (!mp3 || HasApe(fetched))
    ConvertAudioTexts(fetched.Audio, row.Other);
  // The readable name cannot lead a script back to the file: its bytes can.
  row.PathBytes = Choices.Records == RecordFormat::Jsonl && !IsUtf8(path) ? path : std::string_view();
  row.ListName.clear();
  AppendListName(row.ListName, name);
  row.ListPath.assign(listFolder).append(row.ListName);
  ++FileCounter;
  static const Id3v2Texts none;
  WriteRow(row, fetched, TakesId3v2(Choices.Tags) ? fetched.V2 : none, path);
}

} // namespace melvanta
