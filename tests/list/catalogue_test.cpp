// Whole runs with --types and --fields: files of several kinds, their tags
// and stream values given by a fake ID3v2 parser and a fake reader of other
// kinds (so that these tests hold whatever the parsers read), in every
// format, compared as whole bytes; and the paths of JSON Lines that are not
// UTF-8, found again by their path_bytes.
#include "list/list_run.h"
#include "list/list_state.h"
#include "list/read_plan.h"
#include "runtime/cp1251.h"
#include "runtime/version.h"
#include "tests/support/format_parsers.h"
#include "tests/support/run_helpers.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

// 2026-12-15T20:27:05Z, every file's time of last change.
constexpr std::time_t FileTime = 1797366425;

// Takes UTF-8 because the literals in this test are UTF-8. For Cp1251 the bytes are converted, so
// a letter such as "ü" that Windows-1251 lacks is lost here, before the list code sees it; for any
// other encoding the text is copied as it is.
std::string InListEncoding(ListEncoding encoding, std::string_view utf8)
{
  return encoding == ListEncoding::Cp1251 ? ToCp1251(utf8) : std::string(utf8);
}

// The texts of the two ID3v2 tags of the folder, told apart by a word in
// their bodies, in the list's encoding as the real parser gives them.
void FakeId3v2(std::string_view tag, ListEncoding encoding, Id3v2Texts& texts)
{
  // Captures the encoding so that each assignment below gives only the field and its UTF-8 text. A
  // field never put keeps what it held on entry, and the expected lists rely on that: the first
  // tag has no artist, so "Aria" has to come from the trailer of a.mp3.
  auto put = [encoding](std::string& text, std::string_view utf8) { text = InListEncoding(encoding, utf8); };
  // The word must match the body given to RawTag in SetUp. A tag without "FIRST", whatever it
  // holds, gets the texts of the second branch.
  if (tag.find("FIRST") != std::string_view::npos) {
    put(texts.Title, "Штиль — Zürich");
    put(texts.Album, "Химера");
    put(texts.Year, "2001");
    put(texts.AlbumArtist, "Ария");
    put(texts.Genre, "Hard Rock");
    put(texts.Composer, "Дубинин");
    // One text holds both the track and its total: the lists show "3/12" as track 3 of 12. The
    // disc below is "1" without a total, so disctotal stays empty, or null in JSON Lines.
    put(texts.Track, "3/12");
    put(texts.Disc, "1");
    texts.Picture = true;
  } else {
    put(texts.Title, "-minus");
    put(texts.Genre, "17"); // a number the reader left unresolved
    // Not a number on either side of the slash, so track and tracktotal are both expected empty,
    // while the "2/3" of the next line gives disc 2 of 3. Picture is left alone in this branch,
    // and the lists show no cover for c.mp3.
    put(texts.Track, "x/y");
    put(texts.Disc, "2/3");
  }
}

// What the other lanes' readers give of a FLAC and an Ogg Vorbis file.
bool FakeAudio(ReadOnlyFile&, AudioKind kind, FieldSet, AudioInfo& info, FetchBudget*, AudioReadOptions)
{
  if (kind == AudioKind::Flac) {
    info.Format = "flac";
    info.LengthMillis = 215347;
    info.Bitrate = 912;
    info.SampleRate = 44100;
    info.Channels = 2;
    info.Title = "Zürich ☃ Кино";
    info.Artist = "@home";
    info.Album = "Альбом, \"live\"";
    info.Year = "1999";
    info.AlbumArtist = "Various";
    info.Genre = "(8)";
    info.Track = 5;
    info.TrackTotal = 9;
    info.Disc = 1;
    info.DiscTotal = 2;
    info.Cover = true;
    info.TagNames[0] = "Vorbis";
    info.TagCount = 1;
  } else if (kind == AudioKind::Ogg) {
    info.Format = "vorbis";
    info.LengthMillis = 5;
    info.LengthExact = false;
    info.Bitrate = 128;
    info.Mode = BitrateMode::Vbr;
    info.SampleRate = 48000;
    info.Channels = 1;
    info.Title = "+plus";
    info.TagNames[0] = "Vorbis";
    info.TagCount = 1;
  }
  return true;
}

class Catalogue : public ::testing::Test {
protected:
  void SetUp() override
  {
    // An ID3v2 tag and an ID3v1.1 trailer (the tag's track wins, the
    // trailer's artist fills in); a trailer alone; a tag whose numbers are
    // junk; a FLAC, an Ogg Vorbis and a file no reader knows.
    Put("a.mp3", Mp3Bytes(RawTag(3, 0, 5, "FIRST"), Track11(Trailer("Shtil", "Aria", "Himera", "2001", "", 17), 4)));
    Put("b.mp3", Mp3Bytes(std::nullopt, Track11(Trailer("=1+2", ToCp1251("Кино"), "", "1989", "@note", 17), 7)));
    Put("c.mp3", Mp3Bytes(RawTag(3, 0, 6, "SECOND"), std::nullopt));
    Put("d.flac", std::string(300, 'f'));
    Put("e.ogg", std::string(40, 'o'));
    Put("f.xyz", "xyz");
    host.Reader = &order;
    host.Choices.TagParser = &FakeId3v2;
    host.Choices.AudioReader = &FakeAudio;
  }

  void Put(const std::string& name, const std::string& bytes)
  {
    WriteFile(music / name, bytes);
    // Access time first, then time of last change, both fixed so that the mtime column can be
    // compared as bytes. This has to follow WriteFile, since writing sets the time anew. A failed
    // assertion leaves Put only; SetUp goes on to the next file.
    const timespec times[2] = {{FileTime, 0}, {FileTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (music / name).c_str(), times, 0), 0);
  }

  std::string Run(RecordFormat records, bool html, ListEncoding encoding, std::vector<Field> fields,
                  TagChoice tags = TagChoice::Best)
  {
    if (html)
      ChooseHtmlFormat();
    else if (records != RecordFormat::None)
      ChooseRecordFormat();
    else
      ChooseTextFormat();
    host.Choices.Records = html ? RecordFormat::None : records;
    host.Choices.Tags = tags;
    host.Choices.Encoding = encoding;
    host.Choices.Types = {"mp3", "flac", "ogg", "xyz"};
    host.Choices.Fields = std::move(fields);
    host.Choices.Excel = records == RecordFormat::Csv;
    std::string name = ListFileName(out / "list", host.Choices.Records);
    CreateList(out / "list", music.Path(), host.Choices);
    return ReadFile(name);
  }

  // Casts each index to a Field, so the enumerators must run from 0 to FieldCount - 1 without
  // gaps. Their order is also the order of the columns in the expected lists, so a new field
  // changes each test that uses this.
  static std::vector<Field> All()
  {
    std::vector<Field> fields;
    for (std::size_t i = 0; i < FieldCount; ++i)
      fields.push_back(static_cast<Field>(i));
    return fields;
  }

  // `text` with "{}" standing for the folder's path.
  std::string At(std::string text)
  {
    // Searches from the start again after each replacement, until no "{}" is left. The folder's
    // path must not contain "{}" itself, or the loop would not end.
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
      text.replace(at, 2, music.Path());
    return text;
  }

  FakeHost host;
  // Fixes the order of the files, and with it the numbers 1 to 6, since a file system promises no
  // order of its own.
  OrderedFolderReader order{{"a.mp3", "b.mp3", "c.mp3", "d.flac", "e.ogg", "f.xyz"}};
  // Kept apart from `music`, so that a list written by one run does not land in the folder the
  // next run walks.
  TempDir out;
  TempDir music;
};

// Lines ending in CR LF.
std::string Lines(std::initializer_list<std::string_view> lines)
{
  // The last line gets its CR LF too, so the expected text ends as the list must end.
  std::string text;
  for (std::string_view line : lines)
    text.append(line).append("\r\n");
  return text;
}

TEST_F(Catalogue, TextInWindows1251WithQuestionMarks)
{
  const std::string list = Run(RecordFormat::None, false, ListEncoding::Cp1251, All());
  const std::string expected = ToCp1251(At(Lines({
      "НомерИмя файла|Полное имя|Название песни|Исполнитель|Альбом|Год|Коментерий|Трек|Всего треков|Диск|"
      "Всего дисков|Исполнитель альбома|Жанр|Композитор|Длительность|Битрейт|Режим битрейта|Частота дискретизации|"
      "Каналы|Формат|Размер|Изменён|Обложка|Теги|Продолжительность|Повреждения",
      "1) a.mp3|{}/a.mp3|Штиль — Z?rich|Aria|Химера|2001||3|12|1||Ария|Hard Rock|Дубинин||||||mp3|343|"
      "2026-12-15T20:27:05Z|да|ID3v2.3, ID3v1||no audio stream",
      "2) b.mp3|{}/b.mp3|=1+2|Кино||1989|@note|7|||||Rock|||||||mp3|328|2026-12-15T20:27:05Z|нет|ID3v1||no audio stream",
      "3) c.mp3|{}/c.mp3|-minus|||||||2|3||Rock|||||||mp3|216|2026-12-15T20:27:05Z|нет|ID3v2.3||no audio stream",
      "4) d.flac|{}/d.flac|Z?rich ? Кино|@home|Альбом, \"live\"|1999||5|9|1|2|Various|Jazz||215.347|912||44100|2|"
      "flac|300|2026-12-15T20:27:05Z|да|Vorbis|3:35|",
      "5) e.ogg|{}/e.ogg|+plus||||||||||||0.005|128|vbr|48000|1|vorbis|40|2026-12-15T20:27:05Z|нет|Vorbis|0:00|",
      "6) f.xyz|{}/f.xyz|||||||||||||||||||3|2026-12-15T20:27:05Z||||",
  })));
  EXPECT_EQ(list, expected);
  // The FLAC's UTF-8 title, its Cyrillic in Windows-1251 and '?' for the rest.
  EXPECT_NE(list.find("|Z?rich ? \xCA\xE8\xED\xEE|"), std::string::npos);
}

TEST_F(Catalogue, HtmlInUtf8)
{
  const std::string list = Run(RecordFormat::None, true, ListEncoding::Utf8, All());
  std::string expected = "<meta charset=\"utf-8\">Данный список был создан программой Melvanta. Заходите на сайт "
                         "программу там много интересного<a href=\"" + std::string(WebSiteAddress) + "\">" +
                         std::string(WebSiteAddress) + "</a><TABLE border=2>\r\n<TR>";
  for (std::string_view title : {"Номер", "Имя файла", "Полное имя", "Название песни", "Исполнитель", "Альбом", "Год",
                                 "Коментерий", "Трек", "Всего треков", "Диск", "Всего дисков", "Исполнитель альбома",
                                 "Жанр", "Композитор", "Длительность", "Битрейт", "Режим битрейта",
                                 "Частота дискретизации", "Каналы", "Формат", "Размер", "Изменён", "Обложка", "Теги",
                                 "Продолжительность", "Повреждения"})
    expected.append("<TD>").append(title).append("</TD>");
  expected += "</TR>\r\n";
  auto row = [&](std::initializer_list<std::string_view> cells) {
    expected += "<TR>";
    for (std::string_view cell : cells)
      expected.append("<TD>").append(At(std::string(cell))).append("</TD>");
    expected += "</TR>\r\n";
  };
  const std::string_view t = "2026-12-15T20:27:05Z";
  row({"1) ", "a.mp3", "{}/a.mp3", "Штиль — Zürich", "Aria", "Химера", "2001", "", "3", "12", "1", "", "Ария",
       "Hard Rock", "Дубинин", "", "", "", "", "", "mp3", "343", t, "да", "ID3v2.3, ID3v1", "", "no audio stream"});
  row({"2) ", "b.mp3", "{}/b.mp3", "=1+2", "Кино", "", "1989", "@note", "7", "", "", "", "", "Rock", "", "", "", "",
       "", "", "mp3", "328", t, "нет", "ID3v1", "", "no audio stream"});
  row({"3) ", "c.mp3", "{}/c.mp3", "-minus", "", "", "", "", "", "", "2", "3", "", "Rock", "", "", "", "", "", "", "mp3",
       "216", t, "нет", "ID3v2.3", "", "no audio stream"});
  row({"4) ", "d.flac", "{}/d.flac", "Zürich ☃ Кино", "@home", "Альбом, &quot;live&quot;", "1999", "", "5", "9", "1",
       "2", "Various", "Jazz", "", "215.347", "912", "", "44100", "2", "flac", "300", t, "да", "Vorbis", "3:35", ""});
  row({"5) ", "e.ogg", "{}/e.ogg", "+plus", "", "", "", "", "", "", "", "", "", "", "", "0.005", "128", "vbr", "48000",
       "1", "vorbis", "40", t, "нет", "Vorbis", "0:00", ""});
  row({"6) ", "f.xyz", "{}/f.xyz", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "3", t, "",
       "", "", ""});
  expected += "</TABLE>\r\n";
  EXPECT_EQ(list, expected);
}

TEST_F(Catalogue, CsvForSpreadsheets)
{
  const std::string list = Run(RecordFormat::Csv, false, ListEncoding::Utf8, All());
  const std::string expected = "\xEF\xBB\xBF" + At(Lines({
      "n,name,path,title,artist,album,year,comment,track,tracktotal,disc,disctotal,albumartist,genre,composer,length,"
      "bitrate,bitrate_mode,samplerate,channels,format,size,mtime,cover,tags,duration,damage",
      "1,a.mp3,{}/a.mp3,Штиль — Zürich,Aria,Химера,2001,,3,12,1,,Ария,Hard Rock,Дубинин,,,,,,mp3,343,"
      "2026-12-15T20:27:05Z,true,\"ID3v2.3, ID3v1\",,no audio stream",
      "2,b.mp3,{}/b.mp3,'=1+2,Кино,,1989,'@note,7,,,,,Rock,,,,,,,mp3,328,2026-12-15T20:27:05Z,false,ID3v1,,no audio stream",
      "3,c.mp3,{}/c.mp3,'-minus,,,,,,,2,3,,Rock,,,,,,,mp3,216,2026-12-15T20:27:05Z,false,ID3v2.3,,no audio stream",
      "4,d.flac,{}/d.flac,Zürich ☃ Кино,'@home,\"Альбом, \"\"live\"\"\",1999,,5,9,1,2,Various,Jazz,,215.347,912,,"
      "44100,2,flac,300,2026-12-15T20:27:05Z,true,Vorbis,3:35,",
      "5,e.ogg,{}/e.ogg,'+plus,,,,,,,,,,,,0.005,128,vbr,48000,1,vorbis,40,2026-12-15T20:27:05Z,false,Vorbis,0:00,",
      "6,f.xyz,{}/f.xyz,,,,,,,,,,,,,,,,,,,3,2026-12-15T20:27:05Z,,,,",
  }));
  EXPECT_EQ(list, expected);
  // Past the mark, a valid RFC 4180 file of records with every field.
  auto records = ParseCsv(list.substr(3));
  ASSERT_TRUE(records);
  for (const auto& record : *records)
    EXPECT_EQ(record.size(), FieldCount);
}

TEST_F(Catalogue, JsonLines)
{
  const std::string list = Run(RecordFormat::Jsonl, false, ListEncoding::Utf8, All());
  const std::string rest = ",\"mtime\":\"2026-12-15T20:27:05Z\",";
  const std::string expected = At(
      "{\"n\":1,\"name\":\"a.mp3\",\"path\":\"{}/a.mp3\",\"title\":\"Штиль — Zürich\",\"artist\":\"Aria\","
      "\"album\":\"Химера\",\"year\":\"2001\",\"comment\":null,\"track\":3,\"tracktotal\":12,\"disc\":1,"
      "\"disctotal\":null,\"albumartist\":\"Ария\",\"genre\":\"Hard Rock\",\"composer\":\"Дубинин\",\"length\":null,"
      "\"length_exact\":null,\"bitrate\":null,\"bitrate_mode\":null,\"samplerate\":null,\"channels\":null,"
      "\"format\":\"mp3\",\"size\":343" + rest + "\"cover\":true,\"tags\":[\"ID3v2.3\",\"ID3v1\"],\"duration\":null,\"damage\":\"no audio stream\"}\n"
      "{\"n\":2,\"name\":\"b.mp3\",\"path\":\"{}/b.mp3\",\"title\":\"=1+2\",\"artist\":\"Кино\",\"album\":null,"
      "\"year\":\"1989\",\"comment\":\"@note\",\"track\":7,\"tracktotal\":null,\"disc\":null,\"disctotal\":null,"
      "\"albumartist\":null,\"genre\":\"Rock\",\"composer\":null,\"length\":null,\"length_exact\":null,"
      "\"bitrate\":null,\"bitrate_mode\":null,\"samplerate\":null,\"channels\":null,\"format\":\"mp3\",\"size\":328" +
      rest + "\"cover\":false,\"tags\":[\"ID3v1\"],\"duration\":null,\"damage\":\"no audio stream\"}\n"
      "{\"n\":3,\"name\":\"c.mp3\",\"path\":\"{}/c.mp3\",\"title\":\"-minus\",\"artist\":null,\"album\":null,"
      "\"year\":null,\"comment\":null,\"track\":null,\"tracktotal\":null,\"disc\":2,\"disctotal\":3,"
      "\"albumartist\":null,\"genre\":\"Rock\",\"composer\":null,\"length\":null,\"length_exact\":null,\"bitrate\":null,"
      "\"bitrate_mode\":null,\"samplerate\":null,\"channels\":null,\"format\":\"mp3\",\"size\":216" + rest +
      "\"cover\":false,\"tags\":[\"ID3v2.3\"],\"duration\":null,\"damage\":\"no audio stream\"}\n"
      "{\"n\":4,\"name\":\"d.flac\",\"path\":\"{}/d.flac\",\"title\":\"Zürich ☃ Кино\",\"artist\":\"@home\","
      "\"album\":\"Альбом, \\\"live\\\"\",\"year\":\"1999\",\"comment\":null,\"track\":5,\"tracktotal\":9,\"disc\":1,"
      "\"disctotal\":2,\"albumartist\":\"Various\",\"genre\":\"Jazz\",\"composer\":null,\"length\":215.347,"
      "\"length_exact\":true,\"bitrate\":912,\"bitrate_mode\":null,\"samplerate\":44100,\"channels\":2,"
      "\"format\":\"flac\",\"size\":300" + rest + "\"cover\":true,\"tags\":[\"Vorbis\"],\"duration\":\"3:35\",\"damage\":null}\n"
      "{\"n\":5,\"name\":\"e.ogg\",\"path\":\"{}/e.ogg\",\"title\":\"+plus\",\"artist\":null,\"album\":null,"
      "\"year\":null,\"comment\":null,\"track\":null,\"tracktotal\":null,\"disc\":null,\"disctotal\":null,"
      "\"albumartist\":null,\"genre\":null,\"composer\":null,\"length\":0.005,\"length_exact\":false,"
      "\"bitrate\":128,\"bitrate_mode\":\"vbr\",\"samplerate\":48000,\"channels\":1,\"format\":\"vorbis\","
      "\"size\":40" + rest + "\"cover\":false,\"tags\":[\"Vorbis\"],\"duration\":\"0:00\",\"damage\":null}\n"
      "{\"n\":6,\"name\":\"f.xyz\",\"path\":\"{}/f.xyz\",\"title\":null,\"artist\":null,\"album\":null,"
      "\"year\":null,\"comment\":null,\"track\":null,\"tracktotal\":null,\"disc\":null,\"disctotal\":null,"
      "\"albumartist\":null,\"genre\":null,\"composer\":null,\"length\":null,\"length_exact\":null,"
      "\"bitrate\":null,\"bitrate_mode\":null,\"samplerate\":null,\"channels\":null,\"format\":null,\"size\":3" +
      rest + "\"cover\":null,\"tags\":[],\"duration\":null,\"damage\":null}\n");
  EXPECT_EQ(list, expected);
  EXPECT_TRUE(ParseJsonLines(list));
}

// Without --fields the eight columns of today, whatever the kind: the texts
// of a file that is not MP3 from its own tags, none for a file no reader
// knows, and in JSON Lines the tags its reader found.
TEST_F(Catalogue, DefaultColumnsForEveryKind)
{
  // With the default columns the line of f.xyz stops after its path, with no "|" for the five
  // missing texts. A file that has a title keeps its empty columns, as e.ogg does with
  // "+plus||||".
  const std::string text = Run(RecordFormat::None, false, ListEncoding::Cp1251, {});
  EXPECT_EQ(text, ToCp1251(At(Lines({
                      "НомерИмя файла|Полное имя|Название песни|Исполнитель|Альбом|Год|Коментерий",
                      "1) a.mp3|{}/a.mp3|Штиль — Z?rich|Aria|Химера|2001|",
                      "2) b.mp3|{}/b.mp3|=1+2|Кино||1989|@note",
                      "3) c.mp3|{}/c.mp3|-minus||||",
                      "4) d.flac|{}/d.flac|Z?rich ? Кино|@home|Альбом, \"live\"|1999|",
                      "5) e.ogg|{}/e.ogg|+plus||||",
                      "6) f.xyz|{}/f.xyz",
                  }))));

  const std::string json = Run(RecordFormat::Jsonl, false, ListEncoding::Utf8, {});
  auto records = ParseJsonLines(json);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 6u);
  // The eight default columns and then "tags", compared as a sequence, so the order of the keys is
  // checked as well as their names.
  const std::vector<std::string> keys = {"n", "name", "path", "title", "artist", "album", "year", "comment", "tags"};
  for (const JsonValue& record : *records)
    EXPECT_EQ(record.Keys(), keys);
  // Compares from the fourth record to the end of the list, the three files that are not MP3. The
  // size check above comes first, so that the substring is taken from a list known to hold six
  // records.
  EXPECT_EQ(json.substr(json.find("{\"n\":4")), At("{\"n\":4,\"name\":\"d.flac\",\"path\":\"{}/d.flac\","
                                                   "\"title\":\"Zürich ☃ Кино\",\"artist\":\"@home\",\"album\":"
                                                   "\"Альбом, \\\"live\\\"\",\"year\":\"1999\",\"comment\":null,"
                                                   "\"tags\":[\"Vorbis\"]}\n"
                                                   "{\"n\":5,\"name\":\"e.ogg\",\"path\":\"{}/e.ogg\",\"title\":"
                                                   "\"+plus\",\"artist\":null,\"album\":null,\"year\":null,"
                                                   "\"comment\":null,\"tags\":[\"Vorbis\"]}\n"
                                                   "{\"n\":6,\"name\":\"f.xyz\",\"path\":\"{}/f.xyz\",\"title\":null,"
                                                   "\"artist\":null,\"album\":null,\"year\":null,\"comment\":null,"
                                                   "\"tags\":[]}\n"));
}

// Under --tags=v1 the ID3v2 tag is not read: the track and genre come from
// the trailer, and whether there is a picture is not known.
TEST_F(Catalogue, UnderTagsV1TheTrailerAlone)
{
  // The trailer's track 4 shows for a.mp3 where the default choice gives the tag's 3, and its
  // genre is "Rock", not "Hard Rock". c.mp3 has no trailer and so loses all its values. The FLAC
  // and the Ogg Vorbis file keep theirs: the choice concerns the ID3 tags alone.
  const std::string json = Run(RecordFormat::Jsonl, false, ListEncoding::Utf8,
                               {Field::Name, Field::Track, Field::TrackTotal, Field::Genre, Field::AlbumArtist,
                                Field::Cover},
                               TagChoice::V1);
  EXPECT_EQ(json, "{\"name\":\"a.mp3\",\"track\":4,\"tracktotal\":null,\"genre\":\"Rock\",\"albumartist\":null,"
                  "\"cover\":null}\n"
                  "{\"name\":\"b.mp3\",\"track\":7,\"tracktotal\":null,\"genre\":\"Rock\",\"albumartist\":null,"
                  "\"cover\":null}\n"
                  "{\"name\":\"c.mp3\",\"track\":null,\"tracktotal\":null,\"genre\":null,\"albumartist\":null,"
                  "\"cover\":null}\n"
                  "{\"name\":\"d.flac\",\"track\":5,\"tracktotal\":9,\"genre\":\"Jazz\",\"albumartist\":\"Various\","
                  "\"cover\":true}\n"
                  "{\"name\":\"e.ogg\",\"track\":null,\"tracktotal\":null,\"genre\":null,\"albumartist\":null,"
                  "\"cover\":false}\n"
                  "{\"name\":\"f.xyz\",\"track\":null,\"tracktotal\":null,\"genre\":null,\"albumartist\":null,"
                  "\"cover\":null}\n");
}

// The fetch stage reads the catalogue's files ahead of the walk, and makes
// the records of a CSV or JSON Lines list but their numbers: with it (the
// default and many threads) or without it (-j 1), the same list and the
// same calls to the host, in either encoding, with paths whole or
// relative, with the number listed or not.
TEST_F(Catalogue, TheSameRunWithAndWithoutTheFetchStage)
{
  const std::vector<Field> withoutNumber = {Field::Name, Field::Path, Field::Title, Field::Size};
  for (TagChoice tags : {TagChoice::V1, TagChoice::Best}) {
    for (RecordFormat records : {RecordFormat::None, RecordFormat::Jsonl, RecordFormat::Csv}) {
      for (ListEncoding encoding : {ListEncoding::Utf8, ListEncoding::Cp1251}) {
        for (bool relative : {false, true}) {
          for (bool numbered : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(records)) + (encoding == ListEncoding::Utf8 ? " utf-8" : "") +
                         (relative ? " relative" : "") + (numbered ? "" : " without n"));
            std::string lists[3];
            std::vector<std::string> calls[3];
            const int jobs[3] = {1, 0, 32};
            for (int i = 0; i < 3; ++i) {
              host.Choices.Jobs = jobs[i];
              host.Choices.Relative = relative;
              host.Calls.clear();
              host.Processings = 0;
              lists[i] = Run(records, false, encoding, numbered ? All() : withoutNumber, tags);
              calls[i] = host.Calls;
            }
            for (int i = 1; i < 3; ++i) {
              SCOPED_TRACE("-j " + std::to_string(jobs[i]));
              EXPECT_EQ(lists[i], lists[0]);
              EXPECT_EQ(calls[i], calls[0]);
            }
          }
        }
      }
    }
  }
  host.Choices.Relative = false;
}

// The eight fields named are the window's list, byte for byte, for files
// that have a trailer.
TEST(CatalogueFields, TheEightNamedAreTheWindowsList)
{
  FakeHost host;
  OrderedFolderReader order({"x.mp3", "y.mp3"});
  host.Reader = &order;
  host.Choices.AudioReader = &FakeAudio;
  TempDir music;
  TempDir out;
  WriteMp3(music / "x.mp3", Trailer("Title & <b>", ToCp1251("Исполнитель"), "Album", "1999", "note"));
  WriteMp3(music / "y.mp3", Trailer("", "", "", "", "", 200));
  for (bool html : {false, true}) {
    SCOPED_TRACE(html ? "html" : "text");
    const std::string window = RunList(out / "window", music.Path(), html, host.Choices);
    host.Choices.Fields = {Field::N,      Field::Name,  Field::Path, Field::Title,
                      Field::Artist, Field::Album, Field::Year, Field::Comment};
    const std::string named = RunList(out / "named", music.Path(), html, host.Choices);
    host.Choices.Fields.clear();
    EXPECT_EQ(named, window);
  }
}

// A Windows-1251 folder and its UTF-8 twin show the same path; path_bytes
// tells them apart and opens the right file.
TEST(CataloguePathBytes, OpensTheFileTheReadablePathCannotTellApart)
{
  FakeHost host;
  host.Subfolders = true;
  host.Choices.AudioReader = &FakeAudio;
  TempDir music;
  TempDir out;
  const std::string legacyFolder = "\xEF\xE0\xEF\xEA\xE0"; // "папка" in Windows-1251
  WriteFile(music / (legacyFolder + "/a.mp3"), "in the Windows-1251 folder");
  WriteFile(music / "папка/a.mp3", "in the UTF-8 folder");
  WriteFile(music / "\xE0.mp3", "a Windows-1251 name");
  WriteFile(music / "plain.mp3", "a UTF-8 name");

  for (bool fields : {false, true}) {
    SCOPED_TRACE(fields ? "--fields=name,size" : "the default record");
    ChooseRecordFormat();
    host.Choices.Records = RecordFormat::Jsonl;
    host.Choices.Encoding = ListEncoding::Utf8;
    if (fields)
      host.Choices.Fields = {Field::Name, Field::Size};
    CreateList(out / "list", music.Path(), host.Choices);
    auto records = ParseJsonLines(ReadFile(out / "list.jsonl"));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4u);
    std::multiset<std::string> contents;
    int withBytes = 0;
    for (const JsonValue& record : *records) {
      const JsonValue* bytes = record.Find("path_bytes");
      std::string path;
      if (bytes != nullptr) {
        ++withBytes;
        path = DecodeBase64(bytes->text).value_or("");
        EXPECT_FALSE(IsUtf8(path)) << path;
        // Right after path, or after name when there is no path.
        EXPECT_EQ(record.Keys().at(fields ? 1 : 3), "path_bytes");
      } else if (fields) {
        continue; // no path in the record, and no need of one
      } else {
        path = record.Find("path")->text;
      }
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0) << path;
      ::close(fd);
      contents.insert(ReadFile(path));
    }
    EXPECT_EQ(withBytes, 2);
    std::multiset<std::string> expected = {"in the Windows-1251 folder", "a Windows-1251 name"};
    if (!fields)
      expected.insert({"in the UTF-8 folder", "a UTF-8 name"});
    EXPECT_EQ(contents, expected);
    if (!fields) {
      std::multiset<std::string> paths;
      for (const JsonValue& record : *records)
        paths.insert(record.Find("path")->text);
      EXPECT_EQ(paths.count(music.Path() + "/папка/a.mp3"), 2u) << "the twins' readable paths are the same";
    }
  }
}

} // namespace
} // namespace melvanta::test
