#include "list/record_writer.h"
#include "tests/support/format_parsers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace melvanta::test {
namespace {

// A row of the default columns, as a list without --fields has it.
FieldRow Sample()
{
  FieldRow r;
  r.SetNumber(Field::N, 7);
  r.SetText(Field::Name, "a.mp3");
  r.SetText(Field::Path, "/m/a.mp3");
  r.SetText(Field::Title, "Title");
  r.SetText(Field::Artist, "Artist");
  r.SetText(Field::Year, "2004");
  r.SetTags();
  r.AddTag("ID3v2.4");
  r.AddTag("ID3v1");
  return r;
}

std::string CsvHeader()
{
  std::string header;
  AppendCsvHeader(header, DefaultColumns);
  return header;
}

TEST(RecordWriter, CsvQuotesOnlyWhatNeedsIt)
{
  std::string out;
  AppendCsvFields(out, Sample(), DefaultColumns, false);
  EXPECT_EQ(out, "7,a.mp3,/m/a.mp3,Title,Artist,,2004,\r\n");
  EXPECT_EQ(CsvHeader(), "n,name,path,title,artist,album,year,comment\r\n");

  FieldRow r = Sample();
  r.SetText(Field::Name, "a, b.mp3");
  r.SetText(Field::Path, "say \"hi\"");
  r.SetText(Field::Title, "line\nbreak");
  r.SetText(Field::Artist, "cr\rhere");
  r.SetText(Field::Album, " spaced ");
  r.SetText(Field::Comment, "\"");
  out.clear();
  AppendCsvFields(out, r, DefaultColumns, false);
  EXPECT_EQ(out, "7,\"a, b.mp3\",\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\rhere\", spaced ,2004,\"\"\"\"\r\n");
  auto parsed = ParseCsv(CsvHeader() + out);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[1], (std::vector<std::string>{"7", "a, b.mp3", "say \"hi\"", "line\nbreak", "cr\rhere",
                                                      " spaced ", "2004", "\""}));
}

TEST(RecordWriter, JsonKeysInOrderNullForNoValue)
{
  std::string out;
  AppendJsonFields(out, Sample(), DefaultRecordFields);
  EXPECT_EQ(out, "{\"n\":7,\"name\":\"a.mp3\",\"path\":\"/m/a.mp3\",\"title\":\"Title\",\"artist\":\"Artist\","
                 "\"album\":null,\"year\":\"2004\",\"comment\":null,\"tags\":[\"ID3v2.4\",\"ID3v1\"]}\n");

  FieldRow none;
  none.SetNumber(Field::N, 1);
  none.SetText(Field::Name, "x");
  none.SetText(Field::Path, "/x");
  none.SetTags();
  out.clear();
  AppendJsonFields(out, none, DefaultRecordFields);
  EXPECT_EQ(out, "{\"n\":1,\"name\":\"x\",\"path\":\"/x\",\"title\":null,\"artist\":null,\"album\":null,"
                 "\"year\":null,\"comment\":null,\"tags\":[]}\n");
}

TEST(RecordWriter, JsonEscapes)
{
  const std::string text = std::string("q\" b\\ \b\f\n\r\t \x01\x1F\x7F / Ж ") + "\xF0\x9F\x8E\xB5" + '\0' + "!";
  std::string out;
  AppendJsonString(out, text);
  EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7F / Ж \xF0\x9F\x8E\xB5\\u0000!\"");
  auto parsed = ParseJson(out);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text, text);

  FieldRow r = Sample();
  r.SetText(Field::Comment, std::string_view("zero\0byte", 9));
  out.clear();
  AppendJsonFields(out, r, DefaultRecordFields);
  auto lines = ParseJsonLines(out);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->at(0).Find("comment")->text, std::string("zero\0byte", 9));
  EXPECT_EQ(lines->at(0).Keys(),
            (std::vector<std::string>{"n", "name", "path", "title", "artist", "album", "year", "comment", "tags"}));
}

// A row of every field with a value of each kind, and the fields chosen.
FieldRow EveryKind()
{
  FieldRow row;
  row[Field::N] = {FieldValue::Type::Number, {}, 12};
  row[Field::Name] = {FieldValue::Type::Text, "a.flac", 0};
  row[Field::Path] = {FieldValue::Type::Text, "/m/a.flac", 0};
  row[Field::Title] = {FieldValue::Type::Text, "=HYPERLINK(\"x\")", 0};
  row[Field::Artist] = {FieldValue::Type::Text, "-1, live", 0};
  // A Seconds value is held in milliseconds: 215347 is written as 215.347.
  row[Field::Length] = {FieldValue::Type::Seconds, {}, 215347};
  row[Field::Bitrate] = {FieldValue::Type::Number, {}, 912};
  // A Time value is in seconds since the Unix epoch and is written in UTC, here as
  // 2026-12-15T20:27:05Z.
  row[Field::Mtime] = {FieldValue::Type::Time, {}, 1797366425};
  row[Field::Cover] = {FieldValue::Type::Bool, {}, 1};
  // Only the kind is set in the field itself; the names are taken from the row's Tags, up to
  // TagCount.
  row[Field::Tags].Kind = FieldValue::Type::Tags;
  row.Tags[0] = "Vorbis";
  row.Tags[1] = "ID3v1";
  row.TagCount = 2;
  return row;
}
// The order here is the order of the keys and columns. Album is chosen although EveryKind leaves
// it unset, to show a missing value among the others.
const std::vector<Field> SomeFields = {Field::N,       Field::Name,  Field::Path,  Field::Title, Field::Artist,
                                       Field::Album,   Field::Length, Field::Bitrate, Field::Mtime, Field::Cover,
                                       Field::Tags};

TEST(RecordWriter, JsonFieldsNumbersBooleansAndNull)
{
  std::string out;
  AppendJsonFields(out, EveryKind(), SomeFields);
  // Choosing Length gives two keys in JSON, the second telling whether the length is exact. It is
  // true here without being set, so that is the row's default.
  EXPECT_EQ(out, "{\"n\":12,\"name\":\"a.flac\",\"path\":\"/m/a.flac\",\"title\":\"=HYPERLINK(\\\"x\\\")\","
                 "\"artist\":\"-1, live\",\"album\":null,\"length\":215.347,\"length_exact\":true,\"bitrate\":912,"
                 "\"mtime\":\"2026-12-15T20:27:05Z\",\"cover\":true,\"tags\":[\"Vorbis\",\"ID3v1\"]}\n");
  ASSERT_TRUE(ParseJsonLines(out));

  // Lengths under a second and of whole seconds, an estimate, no length.
  struct {
    std::int64_t millis;
    bool exact;
    std::string_view json;
  } const lengths[] = {
      {5, true, "{\"length\":0.005,\"length_exact\":true}\n"},
      {3000, false, "{\"length\":3.000,\"length_exact\":false}\n"},
      {-1, true, "{\"length\":null,\"length_exact\":null}\n"},
  };
  for (const auto& l : lengths) {
    FieldRow row;
    // No length means a field left unset, not a stored -1. Both keys are null then, whatever
    // LengthExact says.
    if (l.millis >= 0)
      row[Field::Length] = {FieldValue::Type::Seconds, {}, l.millis};
    row.LengthExact = l.exact;
    out.clear();
    AppendJsonFields(out, row, std::vector<Field>{Field::Length});
    EXPECT_EQ(out, l.json);
    EXPECT_TRUE(ParseJsonLines(out)) << out;
  }
}

TEST(RecordWriter, PathBytesInBase64WhereTheRecordSaysSo)
{
  // RFC 4648's own test vectors, then the bytes of a Windows-1251 name.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"/m/\xE0\xFF.mp3", "L20v4P8ubXAz"},
  };
  for (const auto& [bytes, base64] : vectors) {
    std::string out;
    AppendBase64(out, bytes);
    EXPECT_EQ(out, base64) << bytes;
    EXPECT_EQ(DecodeBase64(base64), bytes);
  }
  EXPECT_FALSE(DecodeBase64("Zg="));
  EXPECT_FALSE(DecodeBase64("Z=g="));

  FieldRow r = Sample();
  r.PathBytes = "/m/\xE0\xFF.mp3";
  std::string out;
  AppendJsonFields(out, r, DefaultRecordFields);
  auto lines = ParseJsonLines(out);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->at(0).Keys(), (std::vector<std::string>{"n", "name", "path", "path_bytes", "title", "artist",
                                                           "album", "year", "comment", "tags"}));
  EXPECT_EQ(lines->at(0).Find("path_bytes")->text, "L20v4P8ubXAz");

  // After path; after name without path; last without either.
  FieldRow row = EveryKind();
  row.PathBytes = "/m/\xE0\xFF.mp3";
  const std::pair<std::vector<Field>, std::vector<std::string>> placements[] = {
      {{Field::Path, Field::Name, Field::Cover}, {"path", "path_bytes", "name", "cover"}},
      {{Field::Name, Field::Cover}, {"name", "path_bytes", "cover"}},
      {{Field::Cover, Field::Bitrate}, {"cover", "bitrate", "path_bytes"}},
  };
  for (const auto& [fields, keys] : placements) {
    out.clear();
    AppendJsonFields(out, row, fields);
    auto parsed = ParseJsonLines(out);
    ASSERT_TRUE(parsed) << out;
    EXPECT_EQ(parsed->at(0).Keys(), keys);
  }
}

TEST(RecordWriter, CsvFieldsAndFormulaCellsForSpreadsheets)
{
  std::string out;
  AppendCsvHeader(out, SomeFields);
  EXPECT_EQ(out, "n,name,path,title,artist,album,length,bitrate,mtime,cover,tags\r\n");
  out.clear();
  AppendCsvFields(out, EveryKind(), SomeFields, false);
  EXPECT_EQ(out, "12,a.flac,/m/a.flac,\"=HYPERLINK(\"\"x\"\")\",\"-1, live\",,215.347,912,2026-12-15T20:27:05Z,true,"
                 "\"Vorbis, ID3v1\"\r\n");
  out.clear();
  AppendCsvFields(out, EveryKind(), SomeFields, true);
  EXPECT_EQ(out, "12,a.flac,/m/a.flac,\"'=HYPERLINK(\"\"x\"\")\",\"'-1, live\",,215.347,912,2026-12-15T20:27:05Z,true,"
                 "\"Vorbis, ID3v1\"\r\n");

  // Every character that starts a formula, and only at the start.
  const std::pair<std::string_view, std::string_view> cells[] = {
      {"=1+2", "'=1+2"},   {"+1", "'+1"},   {"-1", "'-1"},         {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},     {"\rx", "\"'\rx\""}, {"a=1", "a=1"},       {"", ""},
      {" =1", " =1"},      {"1-2", "1-2"},  {"\"=1\"", "\"\"\"=1\"\"\""},
  };
  for (const auto& [cell, written] : cells) {
    out.clear();
    AppendCsvCell(out, cell, true);
    EXPECT_EQ(out, written) << cell;
    out.clear();
    AppendCsvCell(out, cell, false);
    EXPECT_EQ(out.find('\''), std::string::npos) << cell;
  }

  FieldRow r = Sample();
  r.SetText(Field::Title, "=cmd|' /C calc'!A0");
  out.clear();
  AppendCsvFields(out, r, DefaultColumns, true);
  EXPECT_EQ(out, "7,a.mp3,/m/a.mp3,'=cmd|' /C calc'!A0,Artist,,2004,\r\n");
}

TEST(FormatParsers, RefuseWhatIsNotValid)
{
  EXPECT_FALSE(ParseJson("{\"a\":1,}"));
  EXPECT_FALSE(ParseJson("\"raw\ncontrol\""));
  // The byte 0xFF cannot occur in UTF-8, and the escape in the next check is the first half of a
  // surrogate pair with no second half.
  EXPECT_FALSE(ParseJson("\"\xFF\""));
  EXPECT_FALSE(ParseJson("\"\\ud800\""));
  // The object is complete; only the line feed that must end each line is missing.
  EXPECT_FALSE(ParseJsonLines("{}"));
  EXPECT_FALSE(ParseJsonLines("{}\n{\n"));
  // A row has to end in CR LF. The next two have a quote that is never closed and one inside an
  // unquoted cell.
  EXPECT_FALSE(ParseCsv("a,b\n"));
  EXPECT_FALSE(ParseCsv("a,\"b\r\n"));
  EXPECT_FALSE(ParseCsv("a,b\"c\r\n"));
  // Empty input is valid CSV, so the parser's failure result is kept for malformed text.
  EXPECT_TRUE(ParseCsv(""));
}

} // namespace
} // namespace melvanta::test
