// Sorted lists: the order of the keys (natural, case-folded, missing values
// last, either direction), the sorter's runs on disk under a small memory
// budget, and whole runs with --sort and --relative in every format, also
// when a stop or an error ends the walk.
#include "list/list_run.h"
#include "list/list_state.h"
#include "list/read_plan.h"
#include "list/record_writer.h"
#include "list/row_sorter.h"
#include "list/sort_key.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"
#include "runtime/text_encoding.h"
#include "tests/support/run_helpers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <dirent.h>
#include <locale.h>
#include <random>
#include <stdexcept>

namespace melvanta::test {
namespace {

std::string TextKey(std::string_view utf8)
{
  std::string key;
  AppendTextKey(key, utf8, true);
  return key;
}

// Texts in the order a sorted list gives them; each row is equal to the one
// before it when it starts with '=', else after it.
TEST(SortKeys, NaturalCaseFoldedOrder)
{
  const char* const order[] = {
      "",            // nothing before the shortest text
      " intro",      // a space before digits, as in ASCII
      "(live)",      // punctuation below '0' too
      "0",           //
      "=00",         // leading zeros aside, the same number
      "1",           //
      "=01",         //
      "2",           //
      "10",          // numbers by value, not digit by digit
      "99 bottles",  //
      "100",         //
      "123456789012345678901234567890", // longer than any integer type
      "a",           //
      "=A",          // case aside
      "a1",          // a text before the texts it begins
      "a2",          //
      "A10",         //
      "ab",          // a digit run before letters
      "Track 2",     //
      "=track 02",   //
      "track 10",    //
      "Zürich",      // Latin-1 letters after ASCII ones
      "=ZÜRICH",     //
      "Ÿ",           // Latin Extended-A's own capital of ÿ
      "=ÿ",          //
      "Ωmega",       //
      "=ωmega",      //
      "а",           // Cyrillic а and А together
      "=А",          //
      "Ёлка",        // ё taken as е, as dictionaries order it
      "Ель",         //
      "=ёль",        //
      "як",          //
      "=ЯК",         //
      "Є",           // Ukrainian Є folds to є, after я
      "=є",          //
  };
  std::string previous;
  for (std::size_t i = 0; i < std::size(order); ++i) {
    std::string_view text = order[i];
    const bool same = i > 0 && text.starts_with('=');
    if (same)
      text.remove_prefix(1);
    SCOPED_TRACE(std::string(text));
    const std::string key = TextKey(text);
    if (i > 0) {
      if (same)
        EXPECT_EQ(key, previous);
      else
        EXPECT_LT(previous, key);
    }
    previous = key;
  }
}

// Windows-1251 texts give the keys of the same texts in UTF-8.
TEST(SortKeys, Windows1251TextsAsTheirCharacters)
{
  for (const char* utf8 : {"Ёжик в тумане", "Track 7", "№ 5 «Вальс»", "€uro"}) {
    SCOPED_TRACE(utf8);
    std::string key;
    AppendTextKey(key, ToCp1251(utf8), false);
    EXPECT_EQ(key, TextKey(utf8));
  }
}

// The fold is the C library's lower case over Latin (to Extended-A), Greek
// and Cyrillic, but for the choices of our own: ё is е, a final sigma is σ.
TEST(SortKeys, FoldIsTheLowerCaseOfTheCLibrary)
{
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr)
    GTEST_SKIP() << "no C.UTF-8 locale";
  int differences = 0;
  for (char32_t c = 0; c < 0x530; ++c) {
    if (c >= 0x180 && c < 0x370)
      continue; // Latin Extended-B, IPA and the combining marks are left as they are
    char32_t expected = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
    if (c == 0x401 || c == 0x451)
      expected = 0x435;
    if (c == 0x3C2)
      expected = 0x3C3;
    if (FoldCase(c) != expected && ++differences < 10)
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << ": " << static_cast<unsigned>(FoldCase(c))
                    << ", the C library " << static_cast<unsigned>(expected);
  }
  ::freelocale(utf8);
  EXPECT_EQ(differences, 0);
}

// Values of one field of several rows, and the orders they sort in.
TEST(SortKeys, NumbersMissingValuesAndDirections)
{
  auto key = [](std::optional<std::int64_t> number, std::optional<std::string> text, bool descending) {
    FieldRow row;
    if (number) {
      row[Field::Track] = {FieldValue::Type::Number, {}, *number};
      row[Field::Mtime] = {FieldValue::Type::Time, {}, *number};
    }
    if (text)
      row[Field::Album] = {FieldValue::Type::Text, *text, 0};
    std::string out;
    const SortField fields[] = {{Field::Track, descending}, {Field::Mtime, descending}, {Field::Album, descending}};
    AppendSortKey(out, row, fields, true);
    return out;
  };
  // Ascending: 2 before 10; times before 1970 first; a missing value last.
  EXPECT_LT(key(2, "x", false), key(10, "x", false));
  EXPECT_LT(key(-5, "x", false), key(0, "x", false));
  EXPECT_LT(key(10, "x", false), key(std::nullopt, "x", false));
  // Descending: 10 before 2, and a missing value still last.
  EXPECT_LT(key(10, "x", true), key(2, "x", true));
  EXPECT_LT(key(0, "x", true), key(std::nullopt, "x", true));
  // Texts: "ab" before "a" descending; an empty text is a missing one.
  EXPECT_LT(key(1, "ab", true), key(1, "a", true));
  EXPECT_LT(key(1, "a", true), key(1, "", true));
  EXPECT_EQ(key(1, "", true), key(1, std::nullopt, true));
  EXPECT_LT(key(1, "Zz", false), key(1, std::nullopt, false));
}

// The names of the files in `folder`: what a sorter must leave none of.
std::vector<std::string> Entries(const std::string& folder)
{
  std::vector<std::string> names = DirOrder(folder);
  std::sort(names.begin(), names.end());
  return names;
}

struct Row {
  std::string Key;
  std::string Bytes;
  std::uint32_t NumberAt;
};

std::vector<Row> RandomRows(std::size_t count)
{
  std::mt19937 random(7);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < count; ++i) {
    // Few distinct keys, so that equal keys must keep their order.
    std::string key(1 + random() % 3, static_cast<char>('a' + random() % 4));
    std::string bytes = "row " + std::to_string(i) + std::string(random() % 700, '.');
    rows.push_back({key, bytes, i % 5 == 0 ? RowSorter::NoNumber : static_cast<std::uint32_t>(i % 4)});
  }
  return rows;
}

std::vector<Row> Drained(RowSorter& sorter)
{
  std::vector<Row> out;
  sorter.Drain([&](std::string_view bytes, std::uint32_t numberAt) { out.push_back({{}, std::string(bytes), numberAt}); });
  return out;
}

void ExpectInOrder(std::vector<Row> rows, const std::vector<Row>& drained)
{
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Key < b.Key; });
  ASSERT_EQ(drained.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drained[i].Bytes, rows[i].Bytes);
    EXPECT_EQ(drained[i].NumberAt, rows[i].NumberAt);
  }
}

// Held in memory, on a few runs, and on so many runs that they are merged
// on the way: the same order, equal keys in the order they came, and no
// file left in the folder at any time.
TEST(RowSorter, RunsOnDiskGiveTheOrderOfMemory)
{
  const std::vector<Row> rows = RandomRows(3000);
  struct Case {
    const char* label;
    std::size_t memory;
    std::size_t leastRuns;
  } cases[] = {
      {"in memory", 64 * 1024 * 1024, 0},
      {"a few runs", 300 * 1024, 2},
      {"runs merged on the way", 16 * 1024, RowSorter::MostRuns + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir temp;
    RowSorter sorter(c.memory, temp.Path());
    for (const Row& row : rows)
      sorter.Add(row.Key, row.Bytes, row.NumberAt);
    EXPECT_GE(sorter.RunsWritten(), c.leastRuns);
    EXPECT_LT(sorter.Runs(), RowSorter::MostRuns);
    EXPECT_EQ(Entries(temp.Path()), std::vector<std::string>{}) << "runs have no name";
    ExpectInOrder(rows, Drained(sorter));
    EXPECT_EQ(sorter.Rows(), 0u);
  }
}

// A run that cannot be written is an error that names the folder; every
// row is still held and comes out in order.
TEST(RowSorter, ARunThatCannotBeWrittenLosesNoRow)
{
  TempDir temp;
  const std::string missing = temp / "missing";
  RowSorter sorter(4096, missing);
  const std::vector<Row> rows = RandomRows(40);
  std::string error;
  for (const Row& row : rows) {
    try {
      sorter.Add(row.Key, row.Bytes, row.NumberAt);
    } catch (const std::runtime_error& e) {
      if (error.empty())
        error = e.what();
    }
  }
  EXPECT_EQ(error, "Cannot create a temporary file in \"" + missing + "\". No such file or directory");
  ExpectInOrder(rows, Drained(sorter));
}

// A file stands for a FLAC whose fields are written in it, one per line:
// title, artist, album, albumartist, year, track, disc, length in ms.
bool LinesAudio(ReadOnlyFile& file, AudioKind, FieldSet, AudioInfo& info, FetchBudget*, AudioReadOptions)
{
  char bytes[512];
  const std::string text(bytes, file.Read(bytes, sizeof bytes));
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  lines.resize(8);
  auto number = [](const std::string& text) { return text.empty() ? -1 : std::stoi(text); };
  info.Format = "flac";
  info.Title = lines[0];
  info.Artist = lines[1];
  info.Album = lines[2];
  info.AlbumArtist = lines[3];
  info.Year = lines[4];
  info.Track = number(lines[5]);
  info.Disc = number(lines[6]);
  info.LengthMillis = number(lines[7]);
  if (!text.empty()) {
    info.TagNames[0] = "Vorbis";
    info.TagCount = 1;
  }
  return true;
}

class SortedList : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Two albums of one album artist, its case unlike; a disc 2 whose
    // tracks come first in the folder; a track without a disc, and one
    // without anything; in a subfolder and at the top.
    Put("b.flac", "Ten\nArtist\nAlbum\nABBA\n1980\n10\n1\n60000");
    Put("a.flac", "Two\nartist\nAlbum\nabba\n1980\n2\n1\n125000");
    Put("cd2/c.flac", "One of two\nArtist\nalbum\nAbba\n1980\n1\n2\n3725000");
    Put("d.flac", "Alone\nСоло\nБелый альбом\nАрия\n\n3\n\n500");
    Put("e.flac", "");
    Put("cd2/f.flac", "Ёлка\nартист\nAlbum\nABBA\n1979\n1\n1\n1000");
    host.Choices.AudioReader = &LinesAudio;
    host.Subfolders = true;
    host.Reader = &order;
  }

  void Put(const std::string& name, const std::string& bytes) { WriteFile(music / name, bytes); }

  std::string Run(std::vector<SortField> sort, std::vector<Field> fields, RecordFormat records = RecordFormat::None,
                  bool html = false)
  {
    if (html)
      ChooseHtmlFormat();
    else if (records != RecordFormat::None)
      ChooseRecordFormat();
    else
      ChooseTextFormat();
    host.Choices.Records = html ? RecordFormat::None : records;
    host.Choices.Encoding = ListEncoding::Utf8;
    host.Choices.Types = {"flac"};
    host.Choices.Fields = std::move(fields);
    host.Choices.Sort = std::move(sort);
    host.Choices.SortMemory = memory;
    const std::string name = ListFileName(out / "list", host.Choices.Records);
    try {
      CreateList(out / "list", music.Path(), host.Choices);
    } catch (const std::exception& e) {
      error = e.what();
    }
    return ReadFile(name);
  }

  FakeHost host;
  OrderedFolderReader order{{"b.flac", "cd2", "a.flac", "c.flac", "d.flac", "e.flac", "f.flac"}};
  TempDir out;
  TempDir music;
  std::size_t memory = DefaultSortMemory;
  std::string error;
};

// The text list's rows with the fields n and name, as "n name" each.
std::vector<std::string> NumbersAndNames(const std::string& list)
{
  std::vector<std::string> rows;
  std::size_t start = list.find("\r\n") + 2;
  for (std::size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string row = list.substr(start, end - start);
    row.replace(row.find(") "), 2, " ");
    rows.push_back(row);
  }
  return rows;
}

TEST_F(SortedList, FieldListsAndOrders)
{
  struct Case {
    const char* label;
    std::vector<SortField> sort;
    std::vector<std::string> names; // top to bottom
  } cases[] = {
      {"album artist, album, disc, track: case aside, then numbers by value",
       {{Field::AlbumArtist}, {Field::Album}, {Field::Disc}, {Field::Track}},
       {"f.flac", "a.flac", "b.flac", "c.flac", "d.flac", "e.flac"}},
      {"track descending, missing last", {{Field::Track, true}}, {"b.flac", "d.flac", "a.flac", "c.flac", "f.flac", "e.flac"}},
      {"disc, then name descending", {{Field::Disc}, {Field::Name, true}},
       {"f.flac", "b.flac", "a.flac", "c.flac", "e.flac", "d.flac"}},
      {"length: seconds by value", {{Field::Length}}, {"d.flac", "f.flac", "b.flac", "a.flac", "c.flac", "e.flac"}},
      {"duration descending: the same milliseconds", {{Field::Duration, true}},
       {"c.flac", "a.flac", "b.flac", "f.flac", "d.flac", "e.flac"}},
      {"artist: Cyrillic after Latin, а and А together, equal ones in the walk's order",
       {{Field::Artist}}, {"b.flac", "a.flac", "c.flac", "f.flac", "d.flac", "e.flac"}},
      {"title: ё as е", {{Field::Title}}, {"d.flac", "c.flac", "b.flac", "a.flac", "f.flac", "e.flac"}},
      {"year descending, then path", {{Field::Year, true}, {Field::Path}},
       {"a.flac", "b.flac", "c.flac", "f.flac", "d.flac", "e.flac"}},
      {"n: the walk's order, a folder's files before its subfolders", {{Field::N}},
       {"b.flac", "a.flac", "d.flac", "e.flac", "c.flac", "f.flac"}},
      {"n descending: the walk's order turned round", {{Field::N, true}},
       {"f.flac", "c.flac", "e.flac", "d.flac", "a.flac", "b.flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.names.size(); ++i)
      expected.push_back(std::to_string(i + 1) + " " + c.names[i]);
    const std::string list = Run(c.sort, {Field::N, Field::Name});
    EXPECT_EQ(NumbersAndNames(list), expected) << list;
    EXPECT_EQ(error, "");
  }
}

// Each format sorted and relative, as whole bytes: the rows numbered from 1
// in their new order, the header and the HTML closing line where they were.
TEST_F(SortedList, EveryFormatSortedAndRelative)
{
  host.Choices.Relative = true;
  const std::vector<SortField> byTrack = {{Field::Track}, {Field::Path, true}};
  const std::vector<Field> fields = {Field::Track, Field::N, Field::Path, Field::Title};
  EXPECT_EQ(Run(byTrack, fields),
            "Трек|НомерПолное имя|Название песни\r\n"
            "1|1) cd2/f.flac|Ёлка\r\n"
            "1|2) cd2/c.flac|One of two\r\n"
            "2|3) a.flac|Two\r\n"
            "3|4) d.flac|Alone\r\n"
            "10|5) b.flac|Ten\r\n"
            "|6) e.flac|\r\n");
  host.Choices.Relative = true;
  EXPECT_EQ(Run(byTrack, fields, RecordFormat::None, true),
            "<meta charset=\"utf-8\">Данный список был создан программой Melvanta. Заходите на сайт программу там "
            "много интересного<a href=\"" + std::string(WebSiteAddress) + "\">" + std::string(WebSiteAddress) +
                "</a><TABLE border=2>\r\n"
                "<TR><TD>Трек</TD><TD>Номер</TD><TD>Полное имя</TD><TD>Название песни</TD></TR>\r\n"
                "<TR><TD>1</TD><TD>1) </TD><TD>cd2/f.flac</TD><TD>Ёлка</TD></TR>\r\n"
                "<TR><TD>1</TD><TD>2) </TD><TD>cd2/c.flac</TD><TD>One of two</TD></TR>\r\n"
                "<TR><TD>2</TD><TD>3) </TD><TD>a.flac</TD><TD>Two</TD></TR>\r\n"
                "<TR><TD>3</TD><TD>4) </TD><TD>d.flac</TD><TD>Alone</TD></TR>\r\n"
                "<TR><TD>10</TD><TD>5) </TD><TD>b.flac</TD><TD>Ten</TD></TR>\r\n"
                "<TR><TD></TD><TD>6) </TD><TD>e.flac</TD><TD></TD></TR>\r\n"
                "</TABLE>\r\n");
  host.Choices.Relative = true;
  EXPECT_EQ(Run(byTrack, fields, RecordFormat::Csv),
            "track,n,path,title\r\n"
            "1,1,cd2/f.flac,Ёлка\r\n"
            "1,2,cd2/c.flac,One of two\r\n"
            "2,3,a.flac,Two\r\n"
            "3,4,d.flac,Alone\r\n"
            "10,5,b.flac,Ten\r\n"
            ",6,e.flac,\r\n");
  host.Choices.Relative = true;
  EXPECT_EQ(Run(byTrack, {Field::Path, Field::N}, RecordFormat::Jsonl),
            "{\"path\":\"cd2/f.flac\",\"n\":1}\n"
            "{\"path\":\"cd2/c.flac\",\"n\":2}\n"
            "{\"path\":\"a.flac\",\"n\":3}\n"
            "{\"path\":\"d.flac\",\"n\":4}\n"
            "{\"path\":\"b.flac\",\"n\":5}\n"
            "{\"path\":\"e.flac\",\"n\":6}\n");
  EXPECT_EQ(error, "");
}

// The window's columns, sorted: the number leads each row of each format.
TEST_F(SortedList, DefaultColumnsNumberedInTheirOrder)
{
  host.Choices.Relative = true;
  EXPECT_EQ(Run({{Field::Title}}, {}),
            "НомерИмя файла|Полное имя|Название песни|Исполнитель|Альбом|Год|Коментерий\r\n"
            "1) d.flac|d.flac|Alone|Соло|Белый альбом||\r\n"
            "2) c.flac|cd2/c.flac|One of two|Artist|album|1980|\r\n"
            "3) b.flac|b.flac|Ten|Artist|Album|1980|\r\n"
            "4) a.flac|a.flac|Two|artist|Album|1980|\r\n"
            "5) f.flac|cd2/f.flac|Ёлка|артист|Album|1979|\r\n"
            "6) e.flac|e.flac\r\n");
  host.Choices.Relative = true;
  const std::string csv = Run({{Field::Title, true}}, {}, RecordFormat::Csv);
  EXPECT_TRUE(csv.starts_with("n,name,path,title,artist,album,year,comment\r\n1,f.flac,cd2/f.flac,Ёлка,")) << csv;
  host.Choices.Relative = true;
  const std::string jsonl = Run({{Field::Title, true}}, {}, RecordFormat::Jsonl);
  EXPECT_TRUE(jsonl.starts_with("{\"n\":1,\"name\":\"f.flac\",\"path\":\"cd2/f.flac\",\"title\":\"Ёлка\"")) << jsonl;
  EXPECT_NE(jsonl.find("\n{\"n\":6,\"name\":\"e.flac\""), std::string::npos) << jsonl;
}

// A stop in the middle of a walk whose rows went to runs on disk: the rows
// gathered so far, sorted and numbered, the HTML list closed; the runs
// leave nothing behind.
TEST_F(SortedList, AStopLeavesTheRowsGatheredSorted)
{
  for (int i = 0; i < 60; ++i)
    Put("many/" + std::to_string(i) + ".flac", "t\na\nb\nc\n\n" + std::to_string(i));
  TempDir temp;
  ::setenv("TMPDIR", temp.Path().c_str(), 1);
  memory = 2048;
  host.StopAtProcessing = 40;
  const std::string list = Run({{Field::Track, true}}, {Field::N, Field::Track}, RecordFormat::None, true);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(error, "");
  EXPECT_TRUE(list.ends_with("</TR>\r\n</TABLE>\r\n")) << list;
  std::vector<int> tracks;
  int number = 0;
  for (std::size_t at = list.find("</TR>\r\n"); (at = list.find("<TR><TD>", at)) != std::string::npos; at += 8) {
    const std::size_t cell = list.find(") </TD><TD>", at);
    if (cell == std::string::npos)
      continue; // the header
    EXPECT_EQ(list.substr(at + 8, cell - at - 8), std::to_string(++number));
    const std::string track = list.substr(cell + 11, list.find("</TD>", cell + 11) - cell - 11);
    tracks.push_back(track.empty() ? -1 : std::stoi(track));
  }
  EXPECT_EQ(std::to_string(tracks.size()), host.Counts.back()) << "the rows before the stop, every one";
  EXPECT_LT(tracks.size(), 60u);
  // Descending, the file without a track last.
  EXPECT_TRUE(std::is_sorted(tracks.begin(), tracks.end() - 1, std::greater<>()));
  EXPECT_EQ(tracks.back(), -1);
  EXPECT_EQ(Entries(temp.Path()), std::vector<std::string>{});
}

// An error ends the walk (a file that cannot be opened, the third): the
// rows before it, each of them on a run of its own, are written sorted and
// the error goes on; the list ends as an unsorted one that fails there,
// without the closing line.
TEST_F(SortedList, AnErrorLeavesTheRowsGatheredSorted)
{
  MakeLink(music / "gone", music / "c.flac");
  memory = 64;
  const std::string list = Run({{Field::Name}}, {Field::N, Field::Name}, RecordFormat::None, true);
  EXPECT_EQ(error, "Cannot open file \"" + music / "c.flac" + "\". No such file or directory");
  const std::string rows = list.substr(list.find("</TR>\r\n") + 7);
  EXPECT_EQ(rows,
            "<TR><TD>1) </TD><TD>a.flac</TD></TR>\r\n"
            "<TR><TD>2) </TD><TD>b.flac</TD></TR>\r\n");
}

} // namespace
} // namespace melvanta::test
