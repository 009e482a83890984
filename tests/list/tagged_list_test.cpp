// Whole runs with the command line's further choices: the tagged collection
// in JSON Lines (parsed), CSV (parsed, quoting), and the text and HTML lists
// in both encodings, under every --tags choice; what a stop or a failure
// leaves of a record list.
#include "formats/id3v2.h"
#include "formats/read_audio.h"
#include "list/choices.h"
#include "list/list_run.h"
#include "list/fields.h"
#include "list/list_state.h"
#include "list/record_writer.h"
#include "runtime/cp1251.h"
#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "runtime/process_limits.h"
#include "tests/support/format_parsers.h"
#include "tests/support/test_support.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/resource.h>

namespace melvanta::test {
namespace {

// The index is shared: it picks the choice here, its label in TagNames, and the expected texts and
// tags through TaggedFile::Texts and Tags. Reordering one array alone would check a run against
// another choice's expectations.
const TagChoice TagChoices[] = {TagChoice::V1, TagChoice::V2, TagChoice::Best};
const char* const TagNames[] = {"v1", "v2", "best"};
// In the order a JSON record has them, which is compared exactly. The five tag texts start at
// index 3, so Keys[3 + k] names text k: k = 0 is title, k = 4 is comment.
const std::vector<std::string> Keys = {"n", "name", "path", "title", "artist", "album", "year", "comment", "tags"};
// The CSV header row, compared as a whole. It has no column for tags, so which tags a file carries
// is checked in JSON Lines only.
const std::vector<std::string> CsvFields = {"n", "name", "path", "title", "artist", "album", "year", "comment"};

// Filled by position, so a test names the leading choices and leaves the rest at their defaults; a
// new field belongs at the end. Html takes precedence over Records in Run.
struct ListSetup {
  TagChoice Tags = TagChoice::V1;
  ListEncoding Encoding = ListEncoding::Utf8;
  V1Charset V1 = V1Charset::Cp1251;
  RecordFormat Records = RecordFormat::None;
  bool Html = false;
};

class TaggedList : public ::testing::Test {
protected:
  void SetUp() override
  {
    files = TaggedCollection();
    WriteTaggedCollection(music.Path(), files);
    // Part of the collection lies in subfolders, such as Ария/Песня.mp3; without this those files
    // would be missing from the lists.
    host.Subfolders = true;
  }

  // The list of the collection made with `setup`.
  std::string Run(const ListSetup& setup)
  {
    if (setup.Html)
      ChooseHtmlFormat();
    else if (setup.Records != RecordFormat::None)
      ChooseRecordFormat();
    else
      ChooseTextFormat();
    host.Choices.Records = setup.Html ? RecordFormat::None : setup.Records;
    host.Choices.Tags = setup.Tags;
    host.Choices.Encoding = setup.Encoding;
    host.Choices.TrailerCharset = setup.V1;
    QuietTagLib();
    host.Choices.TagParser = &ReadId3v2FromBytes;
    std::string name = ListFileName(base, host.Choices.Records);
    CreateList(base, music.Path(), host.Choices);
    return ReadFile(name);
  }

  // Finds the expectations for a row by its path as the list shows it, which for a legacy name
  // differs from the bytes on disk in Path.
  const TaggedFile& ByListedPath(const std::string& listed)
  {
    for (const TaggedFile& f : files)
      if (music.Path() + "/" + f.ListedPath == listed)
        return f;
    // FAIL would need a function returning void, so the failure is recorded without leaving the
    // test. The first file is then returned just to have a valid reference, and the checks that
    // follow may fail too.
    ADD_FAILURE() << "no such file in the collection: " << listed;
    return files.front();
  }

  FakeHost host;
  TempDir out;
  TempDir music;
  // Initialised from out, so it has to be declared after it. The list goes to a folder of its own
  // and so never appears in the tree being walked.
  std::string base = out / "songs";
  std::vector<TaggedFile> files;
};

// Tags read and parsed by the fetch stage's threads give the list the walk
// makes reading each file itself: in every format, tag choice and
// encoding, the same bytes and the same calls of the host.
TEST_F(TaggedList, TheSameListWhetherTheWalkOrTheFetchStageReadsTheTags)
{
  const RecordFormat formats[] = {RecordFormat::None, RecordFormat::None, RecordFormat::Csv, RecordFormat::Jsonl};
  for (int f = 0; f < 4; ++f) {
    for (int choice = 0; choice < 3; ++choice) {
      for (ListEncoding encoding : {ListEncoding::Cp1251, ListEncoding::Utf8}) {
        SCOPED_TRACE(std::to_string(f) + " " + TagNames[choice] + (encoding == ListEncoding::Utf8 ? " utf-8" : ""));
        const ListSetup setup{TagChoices[choice], encoding, V1Charset::Cp1251, formats[f], f == 1};
        host.Choices.Jobs = 1;
        host.Calls.clear();
        host.Processings = 0;
        const std::string alone = Run(setup);
        const std::vector<std::string> trace = host.Calls;
        for (int jobs : {0, 32}) {
          host.Choices.Jobs = jobs;
          host.Calls.clear();
          host.Processings = 0;
          EXPECT_EQ(Run(setup), alone) << "jobs " << jobs;
          EXPECT_EQ(host.Calls, trace) << "jobs " << jobs;
        }
      }
    }
  }
}

// The default columns are a field set like any other: --fields naming them
// gives the same bytes in every format, but for the window's short row,
// which only the default columns have (a file without tags gets no tag
// cells there, and empty ones under --fields).
TEST_F(TaggedList, TheDefaultColumnsAreTheirFieldSet)
{
  struct Case {
    const char* Name;
    ListSetup Setup;
    std::string ShortRowEnd;  // where a short row ends, after its path
    std::string EmptyTagCell; // what --fields writes there, once per tag column
  };
  const Case cases[] = {
      {"text", {TagChoice::Best, ListEncoding::Cp1251}, "\r\n", "|"},
      {"html utf-8", {TagChoice::Best, ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::None, true},
       "</TD></TR>\r\n", "<TD></TD>"},
      {"csv", {TagChoice::Best, ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::Csv}, "", ""},
      {"csv v1", {TagChoice::V1, ListEncoding::Cp1251, V1Charset::Cp1251, RecordFormat::Csv}, "", ""},
      {"jsonl", {TagChoice::Best, ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::Jsonl}, "", ""},
      {"jsonl v2", {TagChoice::V2, ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::Jsonl}, "", ""},
  };
  // --fields reads through the reader of every kind.
  host.Choices.AudioReader = &ReadAudioTags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host.Choices.Fields.clear();
    std::string expected = Run(c.Setup);
    const bool jsonl = c.Setup.Records == RecordFormat::Jsonl;
    host.Choices.Fields.assign(std::begin(DefaultColumns), std::end(DefaultColumns));
    if (jsonl)
      host.Choices.Fields.push_back(Field::Tags);
    const std::string listed = Run(c.Setup);
    host.Choices.Fields.clear();
    if (!c.ShortRowEnd.empty()) {
      const std::string path = music.Path() + "/no tag.mp3";
      const std::size_t end = expected.find(path + c.ShortRowEnd);
      ASSERT_NE(end, std::string::npos) << expected;
      std::string cells;
      for (int i = 0; i < 5; ++i)
        cells += c.EmptyTagCell;
      expected.insert(end + path.size() + (c.Setup.Html ? 5 : 0), cells);
    }
    EXPECT_EQ(listed, expected);
  }
}

TEST_F(TaggedList, JsonLinesUnderEveryTagChoice)
{
  for (int choice = 0; choice < 3; ++choice) {
    SCOPED_TRACE(TagNames[choice]);
    std::string list = Run({TagChoices[choice], ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::Jsonl});
    // Record lists differ here: JSON Lines ends its lines in LF, while the CSV, text and HTML rows
    // end in CR LF.
    EXPECT_EQ(list.find('\r'), std::string::npos) << "LF line ends";
    auto lines = ParseJsonLines(list);
    ASSERT_TRUE(lines) << list;
    ASSERT_EQ(lines->size(), files.size());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const JsonValue& record = (*lines)[i];
      EXPECT_EQ(record.Find("n")->kind, JsonValue::Number);
      // Numbers start at 1 and follow the rows, so the record at index 0 has the number 1.
      EXPECT_EQ(record.Find("n")->text, std::to_string(i + 1));
      const TaggedFile& f = ByListedPath(record.Find("path")->text);
      SCOPED_TRACE(f.ListedPath);
      // A path that is not UTF-8 also has its exact bytes, after path.
      std::vector<std::string> keys = Keys;
      // Position 3 is just behind path, giving n, name, path, path_bytes, title and so on. For a
      // UTF-8 path the plain key list is expected, which also proves that path_bytes is absent.
      if (!IsUtf8(f.Path)) {
        keys.insert(keys.begin() + 3, "path_bytes");
        ASSERT_NE(record.Find("path_bytes"), nullptr);
        EXPECT_EQ(DecodeBase64(record.Find("path_bytes")->text), music.Path() + "/" + f.Path);
      }
      EXPECT_EQ(record.Keys(), keys);
      // Together with the size check after the loop this shows that every file is listed once: a
      // file listed twice in place of another would keep the row count right but leave the set one
      // short.
      seen.insert(f.Path);
      EXPECT_EQ(record.Find("name")->text, f.ListedName);
      const std::vector<std::string>& texts = f.Texts(choice);
      for (int k = 0; k < 5; ++k) {
        const JsonValue* value = record.Find(Keys[3 + k]);
        // A text the file lacks is null in JSON, not an empty string; the key is there all the
        // same.
        if (texts[k].empty()) {
          EXPECT_EQ(value->kind, JsonValue::Null) << Keys[3 + k];
        } else {
          EXPECT_EQ(value->kind, JsonValue::String) << Keys[3 + k];
          EXPECT_EQ(value->text, texts[k]) << Keys[3 + k];
        }
      }
      std::vector<std::string> tags;
      for (const JsonValue& tag : record.Find("tags")->items)
        tags.push_back(tag.text);
      EXPECT_EQ(tags, f.Tags(choice));
    }
    EXPECT_EQ(seen.size(), files.size());
  }
}

TEST_F(TaggedList, CsvParsesBackWithItsQuoting)
{
  for (int choice = 0; choice < 3; ++choice) {
    SCOPED_TRACE(TagNames[choice]);
    std::string list = Run({TagChoices[choice], ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::Csv});
    auto rows = ParseCsv(list);
    ASSERT_TRUE(rows) << list;
    // One row more than there are files, for the header. It takes index 0, so row i carries the
    // number i.
    ASSERT_EQ(rows->size(), files.size() + 1);
    EXPECT_EQ(rows->front(), CsvFields);
    for (std::size_t i = 1; i < rows->size(); ++i) {
      const std::vector<std::string>& row = (*rows)[i];
      // Fatal, because the lines below index into the row and take the five texts from position 3
      // on.
      ASSERT_EQ(row.size(), 8u);
      EXPECT_EQ(row[0], std::to_string(i));
      const TaggedFile& f = ByListedPath(row[2]);
      EXPECT_EQ(row[1], f.ListedName);
      // CSV has no null: a missing text is an empty field, so the expected texts compare directly.
      EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.end()), f.Texts(choice));
    }
  }
  // The quoting itself, in the bytes: names and texts with commas, quotes
  // and a CR LF are quoted, quotes doubled; nothing else is.
  std::string list = Run({TagChoice::V2, ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::Csv});
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(list.rfind("n,name,path,title,artist,album,year,comment\r\n", 0), 0u);
  // The row's number is left out, as it depends on the directory's order. The four commas after
  // the title enclose the empty artist, album and year, and the line break inside the comment
  // stays as it is within its quotes.
  EXPECT_NE(list.find(",\"a, \"\"quoted\"\".mp3\",\"" + music.Path() + "/a, \"\"quoted\"\".mp3\",\"Say \"\"hi\"\", then "
                      "go\",,,,\"line one\r\nline, two\"\r\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find(",v22.mp3," + music.Path() + "/v22.mp3,Old Song,Old Band,Old Album,1977,from 2.2\r\n"),
            std::string::npos);
}

TEST_F(TaggedList, CsvInWindows1251)
{
  std::string list = Run({TagChoice::Best, ListEncoding::Cp1251, V1Charset::Cp1251, RecordFormat::Csv});
  // Guards against a list that was written in UTF-8 after all, since the comparisons below look at
  // two rows only.
  EXPECT_FALSE(IsUtf8(list));
  auto rows = ParseCsv(list);
  ASSERT_TRUE(rows);
  // The title checks run only when their row turns up; this flag makes the test fail if the UTF-8
  // file's row is never met.
  bool checked = false;
  for (const auto& row : *rows) {
    if (row[1] == "v24 utf8.mp3") {
      // Each character that Windows-1251 lacks becomes one '?', however many bytes it had in
      // UTF-8.
      EXPECT_EQ(row[3], Cp("Звезда по имени Солнце — Z") + "?rich ?? ?");
      checked = true;
    }
    if (row[1] == "v1 only.mp3") {
      EXPECT_EQ(row[3], Cp("Песня")) << "ID3v1 bytes as they are";
    }
  }
  EXPECT_TRUE(checked);
}

// The row of `name` in a text list with separator '|', CR LF removed.
std::string TextRowOf(const std::string& list, const std::string& path)
{
  // The separator in front ties the match to the start of a cell, so the path is not found in the
  // middle of a longer one. A path that is not listed gives an empty string.
  std::size_t at = list.find("|" + path);
  if (at == std::string::npos)
    return {};
  std::size_t start = list.rfind("\r\n", at);
  // The first line has no CR LF before it and starts at 0; any other starts two bytes after the
  // one found, past the CR LF itself.
  start = start == std::string::npos ? 0 : start + 2;
  return list.substr(start, list.find("\r\n", at) - start);
}

TEST_F(TaggedList, TextInWindows1251QuestionMarksForWhatItLacks)
{
  // TextRowOf searches for this separator, so the two have to agree.
  host.Separator = "|";
  std::string list = Run({TagChoice::Best, ListEncoding::Cp1251});
  EXPECT_EQ(list.rfind(TextHeader("|"), 0), 0u) << "the window's header";
  const std::string folder = music.Path() + "/";
  // The list holds Windows-1251 bytes, so a Cyrillic path has to be converted before it can be
  // found there.
  auto row = [&](const std::string& name) { return TextRowOf(list, Cp(folder + name)); };
  // ü, the CJK characters and the note (one character, one '?') are not in
  // Windows-1251; the dash is.
  EXPECT_EQ(row("v24 utf8.mp3").substr(row("v24 utf8.mp3").find(") ") + 2),
            "v24 utf8.mp3|" + folder + "v24 utf8.mp3|" + Cp("Звезда по имени Солнце — Z") + "?rich ?? ?|" +
                Cp("Кино") + "||1989|" + Cp("Группа крови"));
  EXPECT_NE(row("v23 utf16.mp3").find("|" + Cp("Штиль|Ария|Химера") + "|2001|" + Cp("Рок")), std::string::npos);
  EXPECT_NE(row("unsync.mp3").find("|? Unsync ?|" + Cp("Ария") + "|||"), std::string::npos)
      << "ÿ is not in Windows-1251";
  // Best chooses text by text, not tag by tag: this row takes its title from ID3v2 and its artist,
  // album and comment from ID3v1.
  EXPECT_NE(row("both differing.mp3").find("|V2 Title|V1 Artist|V1 Album|2005|V1 comment"), std::string::npos);
  EXPECT_NE(row("v1 only.mp3").find("|" + Cp("Песня|Группа") + "|Album|2010|" + Cp("коммент")), std::string::npos);
  // A file with no tag ends after its path, with no separators for the missing cells. A tag with
  // empty texts does get them, as the Legacy row below shows.
  EXPECT_EQ(row("no tag.mp3").substr(row("no tag.mp3").find(") ") + 2), "no tag.mp3|" + folder + "no tag.mp3")
      << "no tag cells";
  // The legacy names are left as they are, as in the window's list.
  EXPECT_NE(list.find("|" + folder + "\xC0\xF0\xE8\xFF/\xCF\xE5\xF1\xED\xFF.mp3|Legacy||||\r\n"), std::string::npos);

  // Under v2, a file without an ID3v2 tag has no tag cells.
  list = Run({TagChoice::V2, ListEncoding::Cp1251});
  EXPECT_EQ(TextRowOf(list, Cp(folder + "v1 only.mp3")).find(Cp("Песня")), std::string::npos);
  // Needed beside the check above, which would also pass on the empty string TextRowOf gives for a
  // row that is not there.
  EXPECT_NE(TextRowOf(list, Cp(folder + "v1 only.mp3")).find("|" + folder + "v1 only.mp3"), std::string::npos);
}

TEST_F(TaggedList, TextAndHtmlInUtf8)
{
  // The broken bar is not ASCII, so the list is valid UTF-8 only if the separator is encoded as
  // the texts are.
  host.Separator = " ¦ ";
  std::string list = Run({TagChoice::V1, ListEncoding::Utf8});
  EXPECT_TRUE(IsUtf8(list));
  EXPECT_EQ(list.rfind("НомерИмя файла ¦ Полное имя ¦ Название песни ¦ Исполнитель ¦ Альбом ¦ Год ¦ Коментерий\r\n", 0),
            0u);
  const std::string folder = music.Path() + "/";
  // The trailer holds a title only; the other four cells are written empty, each behind its
  // separator.
  EXPECT_NE(list.find(") Песня.mp3 ¦ " + folder + "Ария/Песня.mp3 ¦ Legacy ¦  ¦  ¦  ¦ \r\n"), std::string::npos)
      << "legacy names read as Windows-1251";
  EXPECT_NE(list.find(") v1 only.mp3 ¦ " + folder + "v1 only.mp3 ¦ Песня ¦ Группа ¦ Album ¦ 2010 ¦ коммент\r\n"),
            std::string::npos)
      << "ID3v1 bytes read as Windows-1251";

  list = Run({TagChoice::Best, ListEncoding::Utf8, V1Charset::Cp1251, RecordFormat::None, true});
  EXPECT_EQ(list.rfind("<meta charset=\"utf-8\">Данный список был создан программой Melvanta.", 0), 0u);
  EXPECT_NE(list.find("<TD>Название песни</TD>"), std::string::npos);
  EXPECT_NE(list.find("<TD>a, &quot;quoted&quot;.mp3</TD>"), std::string::npos);
  EXPECT_NE(list.find("<TD>Say &quot;hi&quot;, then go</TD>"), std::string::npos);
  // Ten bytes: eight for the tag and two for CR LF. Nothing may follow the closing line.
  EXPECT_EQ(list.substr(list.size() - 10), "</TABLE>\r\n");
}

TEST_F(TaggedList, Id3v1AsLatin1)
{
  std::string list = Run({TagChoice::V1, ListEncoding::Utf8, V1Charset::Latin1, RecordFormat::Jsonl});
  auto lines = ParseJsonLines(list);
  ASSERT_TRUE(lines);
  bool checked = false;
  for (const JsonValue& record : *lines) {
    if (record.Find("name")->text == "v1 only.mp3") {
      // One character for each byte: П is 0xCF in Windows-1251, and 0xCF in ISO-8859-1 is Ï.
      EXPECT_EQ(record.Find("title")->text, "Ïåñíÿ") << "the Windows-1251 bytes of Песня, read as ISO-8859-1";
      checked = true;
    }
  }
  EXPECT_TRUE(checked);

  // In a Windows-1251 list, what Windows-1251 lacks of ISO-8859-1 is '?'.
  host.Separator = "|";
  list = Run({TagChoice::V1, ListEncoding::Cp1251, V1Charset::Latin1});
  // The runs of 5, 6 and 7 question marks stand for Песня, Группа and коммент, one for each
  // letter, while the ASCII album and year come through unchanged.
  EXPECT_NE(TextRowOf(list, music.Path() + "/v1 only.mp3").find("|?????|??????|Album|2010|???????"),
            std::string::npos);
}

TEST_F(TaggedList, AStopLeavesWholeRecords)
{
  for (RecordFormat format : {RecordFormat::Csv, RecordFormat::Jsonl}) {
    // The stop comes at the third time events are processed, which falls inside the collection, so
    // some records are written and some are not.
    host.StopAtProcessing = 3;
    host.Processings = 0;
    // A global that outlives the run: cleared before it so that the run can start, and after it so
    // that the stop does not reach the next format.
    StopRequested = false;
    std::string list = Run({TagChoice::Best, ListEncoding::Utf8, V1Charset::Cp1251, format});
    StopRequested = false;
    if (format == RecordFormat::Csv) {
      auto rows = ParseCsv(list);
      ASSERT_TRUE(rows) << list;
      // The header and at least one record. Only bounds are checked here; that the list parses
      // shows the last record is whole.
      EXPECT_GE(rows->size(), 2u);
      EXPECT_LT(rows->size(), files.size() + 1);
    } else {
      auto lines = ParseJsonLines(list);
      ASSERT_TRUE(lines) << list;
      EXPECT_GE(lines->size(), 1u);
      EXPECT_LT(lines->size(), files.size());
    }
  }
}

TEST_F(TaggedList, AFileThatCannotBeOpenedLeavesWholeRecords)
{
  MakeLink("nowhere.mp3", music / "zz dangling.mp3");
  for (RecordFormat format : {RecordFormat::Csv, RecordFormat::Jsonl}) {
    std::string list;
    EXPECT_THROW(list = Run({TagChoice::Best, ListEncoding::Utf8, V1Charset::Cp1251, format}), OpenError);
    list = ReadFile(ListFileName(base, host.Choices.Records));
    if (format == RecordFormat::Csv)
      EXPECT_TRUE(ParseCsv(list)) << list;
    else
      EXPECT_TRUE(ParseJsonLines(list)) << list;
  }
}

// ID3v2 texts are read beside the walk; the rows still come in the walk's
// order, each with its own file's texts, and so do the counts, across
// several windows of waiting rows.
TEST(TaggedListOrder, RowsAndCountsInTheWalksOrder)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  const int files = 300;
  for (int i = 0; i < files; ++i) {
    V2Spec spec;
    spec.Title = "Title " + std::to_string(i);
    // Now and then a large tag, so that the window's bytes fill too.
    spec.PictureBytes = i % 50 == 7 ? 3 * 1024 * 1024 : 0;
    WriteFile(music / ("f" + std::to_string(i) + ".mp3"),
              Mp3Bytes(i % 10 == 3 ? std::nullopt : std::optional<std::string>(Id3v2Tag(spec)), std::nullopt));
  }
  ChooseRecordFormat();
  host.Choices.Records = RecordFormat::Jsonl;
  host.Choices.Encoding = ListEncoding::Utf8;
  host.Choices.Tags = TagChoice::V2;
  QuietTagLib();
  host.Choices.TagParser = &ReadId3v2FromBytes;
  CreateList(out / "list", music.Path(), host.Choices);
  auto lines = ParseJsonLines(ReadFile(out / "list.jsonl"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), static_cast<std::size_t>(files));
  std::vector<std::string> order = DirOrder(music.Path());
  std::vector<std::string> counts = {"0"};
  for (int n = 1; n <= files; ++n) {
    const JsonValue& line = (*lines)[n - 1];
    ASSERT_EQ(line.Find("n")->text, std::to_string(n));
    const std::string& name = line.Find("name")->text;
    EXPECT_EQ(name, order[n - 1]);
    int index = std::stoi(name.substr(1));
    if (index % 10 == 3)
      EXPECT_EQ(line.Find("title")->kind, JsonValue::Null) << name;
    else
      EXPECT_EQ(line.Find("title")->text, "Title " + std::to_string(index)) << name;
    counts.push_back(std::to_string(n));
  }
  EXPECT_EQ(host.Counts, counts);
}

// An error ends the walk while rows still wait for their texts: they are
// written before the list is closed, every row before the error.
TEST(TaggedListOrder, AnErrorLeavesEveryRowBeforeIt)
{
  FakeHost host;
  TempDir out;
  TempDir music;
  for (int i = 0; i < 200; ++i) {
    V2Spec spec;
    spec.Title = "T" + std::to_string(i);
    WriteFile(music / ("f" + std::to_string(i) + ".mp3"), Mp3Bytes(Id3v2Tag(spec), std::nullopt));
  }
  MakeLink("nowhere.mp3", music / "dangling.mp3");
  std::vector<std::string> order = DirOrder(music.Path());
  const std::size_t before = std::find(order.begin(), order.end(), "dangling.mp3") - order.begin();
  for (RecordFormat format : {RecordFormat::None, RecordFormat::Jsonl}) {
    if (format == RecordFormat::None)
      ChooseTextFormat();
    else
      ChooseRecordFormat();
    host.Choices.Records = format;
    host.Choices.Encoding = ListEncoding::Utf8;
    host.Choices.Tags = TagChoice::Best;
    QuietTagLib();
    host.Choices.TagParser = &ReadId3v2FromBytes;
    host.Counts.clear();
    EXPECT_THROW(CreateList(out / "list", music.Path(), host.Choices), OpenError);
    std::string list = ReadFile(ListFileName(out / "list", host.Choices.Records));
    if (format == RecordFormat::Jsonl) {
      auto lines = ParseJsonLines(list);
      ASSERT_TRUE(lines);
      EXPECT_EQ(lines->size(), before);
    } else {
      std::size_t rows = 0;
      for (std::size_t at = 0; (at = list.find("\r\n", at)) != std::string::npos; at += 2)
        ++rows;
      EXPECT_EQ(rows, before + 1) << "the header and every row before the error";
    }
    EXPECT_EQ(host.Counts.back(), std::to_string(before));
  }
}

// A write cut by a file size limit (as by a full disk) ends the run; the
// list keeps the records of the writes that went through whole.
TEST(TaggedListFailure, AFailedWriteLeavesWholeRecords)
{
  TempDir out;
  TempDir music;
  for (int i = 0; i < 600; ++i)
    WriteMp3(music / (std::string(150, 'n') + std::to_string(i) + ".mp3"), Trailer("A title, with \"quotes\""));
  for (RecordFormat format : {RecordFormat::Csv, RecordFormat::Jsonl}) {
    SCOPED_TRACE(format == RecordFormat::Csv ? "csv" : "jsonl");
    const std::string base = out / "list";
    int result = RunInChild([&] {
      FakeHost host;
      ChooseRecordFormat();
      host.Choices.Records = format;
      host.Choices.Encoding = ListEncoding::Utf8;
      rlimit limit = {100000, 100000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // As each front end does at its start.
      PrepareProcessLimits();
      try {
        CreateList(base, music.Path(), host.Choices);
      } catch (const OutputError&) {
        return 0;
      }
      return 1;
    });
    EXPECT_EQ(result, 0) << "the run failed on its output";
    std::string list = ReadFile(ListFileName(base, format));
    EXPECT_GT(list.size(), 0u);
    EXPECT_LT(list.size(), 100000u);
    if (format == RecordFormat::Csv) {
      auto rows = ParseCsv(list);
      ASSERT_TRUE(rows) << "ends with: " << list.substr(list.size() - 60);
      EXPECT_GT(rows->size(), 10u);
    } else {
      auto lines = ParseJsonLines(list);
      ASSERT_TRUE(lines) << "ends with: " << list.substr(list.size() - 60);
      EXPECT_GT(lines->size(), 10u);
    }
  }
}

// With --v1-charset=auto each 8-bit text reads in the code page guessed
// for it: the ID3v1 texts, the ID3v2 texts declared ISO-8859-1 (Windows-1251
// bytes, as old Windows taggers wrote them) and a folder name that is not
// UTF-8 (Latin-1, copied from an old Western system). Without the option
// the same folder's name reads as Windows-1251 ("Bjцrk"). mutagen 1.46 and
// TagLib 1.13 give the ID3v2 title as "Õèìåðà" and the ID3v1 title as
// "Àðèÿ"; ffprobe 5.1 opens neither stub (no frames).
TEST(TaggedListGuess, EightBitTextsInTheirGuessedCodePages)
{
  FakeHost host;
  host.Subfolders = true;
  TempDir music;
  TempDir out;
  MakeDir(music / "Bj\xF6rk");
  WriteFile(music / "Bj\xF6rk/a.mp3", std::string(200, '\0') + Trailer("\xC0\xF0\xE8\xFF", "Caf\xE9", "\xCA\xE8\xED\xEE"));
  const std::string frames = RawFrame(3, "TIT2", std::string("\0\xD5\xE8\xEC\xE5\xF0\xE0", 7)) +
                             RawFrame(3, "TPE1", std::string("\0Mot\xF6rhead", 10));
  WriteFile(music / "b.mp3", RawTag(3, 0, frames.size(), frames) + std::string(200, '\0'));
  QuietTagLib();
  host.Choices.TagParser = &ReadId3v2FromBytes;
  const auto run = [&](V1Charset charset) {
    ChooseRecordFormat();
    host.Choices.Records = RecordFormat::Jsonl;
    host.Choices.Tags = TagChoice::Best;
    host.Choices.Encoding = ListEncoding::Utf8;
    host.Choices.TrailerCharset = charset;
    const std::string base = out / "list";
    CreateList(base, music.Path(), host.Choices);
    return ReadFile(ListFileName(base, host.Choices.Records));
  };
  const std::string folder = music.Path();
  std::string pathBytes;
  AppendBase64(pathBytes, folder + "/Bj\xF6rk/a.mp3");
  EXPECT_EQ(run(V1Charset::Auto),
            "{\"n\":1,\"name\":\"b.mp3\",\"path\":\"" + folder + "/b.mp3\",\"title\":\"Химера\",\"artist\":\"Motörhead\","
            "\"album\":null,\"year\":null,\"comment\":null,\"tags\":[\"ID3v2.3\"]}\n"
            "{\"n\":2,\"name\":\"a.mp3\",\"path\":\"" + folder + "/Björk/a.mp3\",\"path_bytes\":\"" + pathBytes + "\","
            "\"title\":\"Ария\",\"artist\":\"Café\",\"album\":\"Кино\",\"year\":null,\"comment\":null,\"tags\":[\"ID3v1\"]}\n");
  const std::string plain = run(V1Charset::Cp1251);
  EXPECT_NE(plain.find("/Bjцrk/a.mp3"), std::string::npos);
  EXPECT_NE(plain.find("\"title\":\"Õèìåðà\""), std::string::npos);
}

TEST(TaggedListNames, RecordListsHaveTheirOwnExtensions)
{
  FakeHost host;
  EXPECT_EQ(ListFileName("out/songs", RecordFormat::Csv), "out/songs.csv");
  EXPECT_EQ(ListFileName("out/songs.jsonl", RecordFormat::Jsonl), "out/songs.jsonl.jsonl") << "always appended, as .txt is";
  EXPECT_EQ(ListFileName("out/songs", RecordFormat::Report), "out/songs.html");
  ChooseTextFormat();
  EXPECT_EQ(ListFileName("out/songs", RecordFormat::None), "out/songs.txt");
  ChooseHtmlFormat();
  EXPECT_EQ(ListFileName("out/songs", RecordFormat::None), "out/songs.html");
  ChooseRecordFormat();
  EXPECT_FALSE(HtmlMode);
  EXPECT_EQ(ListFileName("out/songs", RecordFormat::Csv), "out/songs.csv") << "the markup does not name a list";
}

TEST(TaggedListNames, TheWindowsListIsTheFirstPath)
{
  ListChoices choices;
  EXPECT_FALSE(ExtendedRows(choices)) << "text and HTML in Windows-1251 with ID3v1";
  choices.Encoding = ListEncoding::Utf8;
  EXPECT_TRUE(ExtendedRows(choices));
  choices = {};
  choices.TrailerCharset = V1Charset::Latin1;
  EXPECT_TRUE(ExtendedRows(choices));
  choices = {};
  choices.Records = RecordFormat::Csv;
  EXPECT_TRUE(ExtendedRows(choices));
  choices = {};
  choices.Tags = TagChoice::Best;
  EXPECT_TRUE(ExtendedRows(choices));
  // How the files are read is no row choice: the window's rows stay.
  choices = {};
  choices.Jobs = 4;
  choices.TagParser = &ReadId3v2FromBytes;
  choices.AudioReader = &ReadAudioTags;
  EXPECT_FALSE(ExtendedRows(choices));
}

} // namespace
} // namespace melvanta::test
