// What a report works out over the whole collection: albums, each kind of
// problem and each kind of duplicate, planted once beside a look-alike that
// must not be taken.
#include "list/catalogue_report.h"
#include "list/list_state.h"
#include "list/record_writer.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <map>

namespace melvanta::test {
namespace {

struct Planted {
  std::string path; // below the folder, as the list shows it
  std::string title, artist, album, albumArtist, year;
  std::int64_t track = -1, trackTotal = -1;
  std::string format = "mp3";
  std::int64_t bitrate = 192;
  std::int64_t millis = 200000;
  std::int64_t size = 0; // 0: a size of its own
  int cover = -1;
  std::vector<std::string_view> tags = {"ID3v2.4"};
  std::string damage = {};
  std::string realPath = {}; // the name's bytes, when they are not the shown ones
};

class ReportFindings : public ::testing::Test {
protected:

  void Gather(CatalogueReport& report, const Planted& p)
  {
    FieldRow row;
    const std::string shown = dir.Path() + "/" + p.path;
    auto text = [&](Field field, const std::string& value) {
      if (!value.empty())
        row[field] = {FieldValue::Type::Text, value, 0};
    };
    auto number = [&](Field field, std::int64_t value, FieldValue::Type type = FieldValue::Type::Number) {
      if (value >= 0)
        row[field] = {type, {}, value};
    };
    text(Field::Path, shown);
    text(Field::Title, p.title);
    text(Field::Artist, p.artist);
    text(Field::Album, p.album);
    text(Field::AlbumArtist, p.albumArtist);
    text(Field::Year, p.year);
    text(Field::Format, p.format);
    text(Field::Damage, p.damage);
    number(Field::Track, p.track);
    number(Field::TrackTotal, p.trackTotal);
    number(Field::Bitrate, p.bitrate);
    number(Field::Length, p.millis, FieldValue::Type::Seconds);
    number(Field::Size, p.size > 0 ? p.size : 1000 + static_cast<std::int64_t>(++sizes));
    if (p.cover >= 0)
      row[Field::Cover] = {FieldValue::Type::Bool, {}, p.cover};
    row[Field::Tags].Kind = FieldValue::Type::Tags;
    for (std::string_view tag : p.tags)
      row.Tags[row.TagCount++] = tag;
    report.Gather(row, dir.Path() + "/" + (p.realPath.empty() ? p.path : p.realPath));
    paths.push_back(p.path);
  }

  std::vector<std::string> PathsOf(const std::vector<std::uint32_t>& files) const
  {
    std::vector<std::string> out;
    for (std::uint32_t i : files)
      out.push_back(paths[i]);
    return out;
  }

  TempDir dir;
  std::vector<std::string> paths;
  int sizes = 0;
};

TEST_F(ReportFindings, EveryKindPlantedOnce)
{
  // Two files of the same bytes, which read alike, and a third of the same
  // size and length whose bytes and tags differ.
  const std::string bytes(5000, 'x');
  std::string other = bytes;
  other[4000] = 'y';
  WriteFile(dir / "B/1.mp3", bytes);
  WriteFile(dir / "Copies/b1 copy.mp3", bytes);
  WriteFile(dir / "Copies/twim.mp3", other);

  CatalogueReport report(dir.Path(), ReportLanguage::English, ListEncoding::Utf8, V1Charset::Cp1251);
  const Planted files[] = {
      {"A/Alpha/01.mp3", "Opening", "Band A", "Alpha", "Band A", "2001", 1, 4, "mp3", 192, 300000},
      {"A/Alpha/02.mp3", "Second", "Band A", "Alpha", "Band A", "2001", 2, 4},
      {"A/Alpha/04.mp3", "Fourth", "Band A", "Alpha", "Band A", "2001", 4, 4},
      {"B/1.mp3", "Twin", "Band B", "Beta", "", "1999", 1, 2, "mp3", 192, 180000, 5000, 0},
      {"B/2.mp3", "Other", "Band B", "Beta", "", "2000", 2, 2, "mp3", 192, 200000, 0, 0},
      {"Copies/b1 copy.mp3", "Twin", "Band B", "Beta", "", "1999", 1, 2, "mp3", 192, 180000, 5000, 0},
      {"Copies/twim.mp3", "Twim", "Band B", "", "", "1999", 1, 2, "mp3", 192, 180000, 5000},
      // Within two seconds once case, spaces and punctuation are set aside;
      // the long version is another recording.
      {"Live/opening.mp3", "OPENING!", "band  a", "Live", "", "", -1, -1, "mp3", 192, 301500},
      {"Live/opening long.mp3", "Opening", "Band A", "Live", "", "", -1, -1, "mp3", 192, 420000},
      {"Old/v1.mp3", "Song", "Old", "Old", "", "", -1, -1, "mp3", 128, 100000, 0, -1, {"ID3v1"}},
      {"Old/none.mp3", "", "", "", "", "", -1, -1, "mp3", 128, 100001, 0, -1, {}},
      {"Old/untitled.mp3", "", "Old", "Old", "", "", -1, -1, "mp3", 128, 100002},
      {"Old/noartist.mp3", "Song 2", "", "Old", "", "", -1, -1, "mp3", 128, 100003},
      {"Low/64.mp3", "Thin", "Low", "Low", "", "", -1, -1, "mp3", 64, 100004},
      {"Low/flac.flac", "Rich", "Low", "Low", "", "", -1, -1, "flac", 100, 100005},
      {"Odd/при.mp3", "Name", "Odd", "Odd", "", "", -1, -1, "mp3", 192, 100006, 0, -1, {"ID3v2.4"}, "",
       "Odd/\xEF\xF0\xE8.mp3"},
      {"Odd/moji.mp3", "Ïåñíÿ", "Odd", "Odd", "", "", -1, -1, "mp3", 192, 100007},
      {"Odd/cafe.mp3", "Café Müller", "Odd", "Odd", "", "", -1, -1, "mp3", 192, 100008},
      {"Odd/cut.mp3", "Cut", "Odd", "Odd", "", "", -1, -1, "mp3", 192, 100009, 0, -1, {"ID3v2.4"},
       "truncated: 60% of the audio missing"},
  };
  for (const Planted& p : files)
    Gather(report, p);
  const CatalogueReport::Findings found = report.Find(true);

  std::map<std::string, std::vector<std::string>> problems;
  for (const auto& [kind, list] : found.Problems)
    problems[std::string(kind)] = PathsOf(list);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"damaged", {"Odd/cut.mp3"}},
      {"no_tags", {"Old/none.mp3"}},
      {"id3v1_only", {"Old/v1.mp3"}},
      {"no_title", {"Old/untitled.mp3"}},
      {"no_artist", {"Old/noartist.mp3"}},
      {"no_album", {"Copies/twim.mp3"}},
      {"no_cover", {"B/1.mp3", "B/2.mp3", "Copies/b1 copy.mp3"}},
      {"low_bitrate", {"Low/64.mp3"}},
      {"not_utf8_name", {"Odd/при.mp3"}},
      {"misdecoded", {"Odd/moji.mp3"}},
      {"album_disagrees", {"B/1.mp3", "B/2.mp3"}},
      {"incomplete_album", {"A/Alpha/01.mp3", "A/Alpha/02.mp3", "A/Alpha/04.mp3", "Copies/b1 copy.mp3"}},
  };
  EXPECT_EQ(problems, expected);

  std::vector<std::pair<std::string, std::vector<std::string>>> duplicates;
  for (const auto& [kind, group] : found.Duplicates)
    duplicates.emplace_back(kind, PathsOf(group));
  const std::vector<std::pair<std::string, std::vector<std::string>>> expectedDuplicates = {
      {"same_recording", {"A/Alpha/01.mp3", "Live/opening.mp3"}},
      {"same_recording", {"B/1.mp3", "Copies/b1 copy.mp3"}},
      {"exact_copy", {"B/1.mp3", "Copies/b1 copy.mp3"}},
  };
  EXPECT_EQ(duplicates, expectedDuplicates);

  // Albums: the files of one folder sharing an album name, in track order.
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> albums;
  for (const CatalogueReport::Album& album : found.Albums)
    albums[std::string(report.Text(album.Folder)) + std::string(report.Text(album.Name))] = {PathsOf(album.Files),
                                                                                            album.Missing};
  EXPECT_EQ(albums["A/Alpha/Alpha"].first,
            (std::vector<std::string>{"A/Alpha/01.mp3", "A/Alpha/02.mp3", "A/Alpha/04.mp3"}));
  EXPECT_EQ(albums["A/Alpha/Alpha"].second, (std::vector<std::string>{"3"}));
  EXPECT_EQ(albums["B/Beta"].second, (std::vector<std::string>{}));
  EXPECT_EQ(albums["Copies/Beta"].second, (std::vector<std::string>{"2"}));
  EXPECT_EQ(albums.size(), 7u); // Alpha, Beta and its copy, Live, Old, Low, Odd

  // After a stop no file is read again: exact copies are not looked for.
  for (const auto& [kind, group] : report.Find(false).Duplicates)
    EXPECT_EQ(kind, "same_recording");
}

TEST_F(ReportFindings, ExactCopiesAreProvedByEveryByte)
{
  // Files that read alike (one size, the same tags and stream) are copies
  // only where every byte agrees; a name or folder does not count, nor does
  // a reader that takes the same bytes otherwise for another extension.
  const std::string a(8000, 'a');
  const std::string b(140000, 'b');
  std::string bInTheSecondChunk = b;
  bInTheSecondChunk[70000] = 'c';
  const std::string c(9000, 'c');
  const std::string whole(65536, 'd'); // one read chunk exactly
  const std::string few(3000, 'm');
  std::string fewButTheLast = few;
  fewButTheLast.back() = 'n';
  struct Copy {
    std::string path;
    const std::string* bytes;
    std::string title;
    std::string format = "mp3";
    std::string realPath = {};
  };
  std::vector<Copy> planted = {
      {"One/a.mp3", &a, "A"},
      {"Two/a copy.mp3", &a, "A"},
      {"Two/а.mp3", &a, "A", "mp3", "Two/\xE0.mp3"},
      {"One/b.mp3", &b, "B"},
      {"Two/b.mp3", &bInTheSecondChunk, "B"},
      {"Three/b.mp3", &b, "B"},
      {"Kinds/c.ogg", &c, "C", "vorbis"},
      {"Kinds/c.opus", &c, "C", "opus"},
      {"Whole/d.mp3", &whole, "D"},
      {"Whole/e.mp3", &whole, "D"},
  };
  // More than are read side by side: 19 alike and one that differs last.
  for (int i = 0; i < 20; ++i)
    planted.push_back({"Many/" + std::to_string(i) + ".mp3", i == 7 ? &fewButTheLast : &few, "M"});
  CatalogueReport report(dir.Path(), ReportLanguage::English, ListEncoding::Utf8, V1Charset::Cp1251);
  for (const Copy& copy : planted) {
    WriteFile(dir / (copy.realPath.empty() ? copy.path : copy.realPath), *copy.bytes);
    Planted p{copy.path, copy.title, "Band", "", "", "", -1, -1, copy.format, 192, 1000};
    p.size = static_cast<std::int64_t>(copy.bytes->size());
    p.realPath = copy.realPath;
    Gather(report, p);
  }

  std::vector<std::vector<std::string>> copies;
  for (const auto& [kind, group] : report.Find(true).Duplicates)
    if (kind == "exact_copy")
      copies.push_back(PathsOf(group));
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i)
    if (i != 7)
      many.push_back("Many/" + std::to_string(i) + ".mp3");
  // By size, then in the walk's order.
  const std::vector<std::vector<std::string>> expected = {
      many,
      {"One/a.mp3", "Two/a copy.mp3", "Two/а.mp3"},
      {"Kinds/c.ogg", "Kinds/c.opus"},
      {"Whole/d.mp3", "Whole/e.mp3"},
      {"One/b.mp3", "Three/b.mp3"},
  };
  EXPECT_EQ(copies, expected);
}

TEST(ReportMatching, FoldingAndMisdecodedTexts)
{
  const std::pair<const char*, const char*> folded[] = {
      {"The Beatles", "thebeatles"}, {"  the   BEATLES!!", "thebeatles"}, {"Ария — Штиль", "арияштиль"},
      {"ЁЛКА", "елка"},              {"AC/DC", "acdc"},                  {"Café", "café"},
      {"「歌」", "歌"},
      // Capitals past Latin-1: Latin Extended-A's (whose pairs start on
      // even and on odd numbers), Greek's with a tonos, and final sigma.
      {"DVOŘÁK", "dvořák"},          {"ŁĄKA ŹRÓDŁO", "łąkaźródło"},      {"ŐRÜLT ŞARK", "őrültşark"},
      {"L'HAŸ-LES-ROSES", "lhaÿlesroses"}, {"ĲSSELMEER", "ĳsselmeer"},     {"ΣΟΦΟΣ", "σοφοσ"},
      {"σοφός", "σοφόσ"},
      {"ΆΈΉΊΌΎΏ", "άέήίόύώ"},
  };
  for (const auto& [text, expected] : folded)
    EXPECT_EQ(FoldedForMatching(text), expected) << text;
  const std::pair<const char*, bool> looks[] = {
      {"Ïåñíÿ î ëþáâè", true}, {"ÐŸÐµÑÐ½Ñ", true},  {"bad \xEF\xBF\xBD byte", true},
      {"Café Müller", false},  {"Über Älles", false}, {"Песня", false}, {"plain", false},
  };
  for (const auto& [text, expected] : looks)
    EXPECT_EQ(LooksMisdecoded(text), expected) << text;
}

TEST(ReportMatching, LanguageFromTheLocale)
{
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    ReportLanguage expected;
  } cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", ReportLanguage::Russian},
      {nullptr, "ru_UA.UTF-8", "en_US.UTF-8", ReportLanguage::Russian},
      {"C.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", ReportLanguage::English},
      {"", "", "ru", ReportLanguage::Russian},
      {nullptr, nullptr, nullptr, ReportLanguage::English},
      {nullptr, nullptr, "rus", ReportLanguage::Russian},
      {nullptr, nullptr, "de_DE.UTF-8", ReportLanguage::English},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReportLanguageOf(c.all, c.messages, c.lang), c.expected) << (c.lang ? c.lang : "-");
}

} // namespace
} // namespace melvanta::test
