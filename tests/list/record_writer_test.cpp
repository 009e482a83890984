#include "list/record_writer.h"
#include "tests/support/format_parsers.h"

#include <gtest/gtest.h>

namespace melvanta::test {
namespace {

Record Sample()
{
  Record r;
  r.Number = 7;
  r.Name = "a.mp3";
  r.Path = "/m/a.mp3";
  r.Title = "Title";
  r.Artist = "Artist";
  r.Year = "2004";
  r.Tags[0] = "ID3v2.4";
  r.Tags[1] = "ID3v1";
  r.TagCount = 2;
  return r;
}

TEST(RecordWriter, CsvQuotesOnlyWhatNeedsIt)
{
  std::string out;
  AppendCsvRecord(out, Sample());
  EXPECT_EQ(out, "7,a.mp3,/m/a.mp3,Title,Artist,,2004,\r\n");
  EXPECT_EQ(CsvHeader, "n,name,path,title,artist,album,year,comment\r\n");

  Record r = Sample();
  r.Name = "a, b.mp3";
  r.Path = "say \"hi\"";
  r.Title = "line\nbreak";
  r.Artist = "cr\rhere";
  r.Album = " spaced ";
  r.Comment = "\"";
  out.clear();
  AppendCsvRecord(out, r);
  EXPECT_EQ(out, "7,\"a, b.mp3\",\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\rhere\", spaced ,2004,\"\"\"\"\r\n");
  auto parsed = ParseCsv(std::string(CsvHeader) + out);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[1], (std::vector<std::string>{"7", "a, b.mp3", "say \"hi\"", "line\nbreak", "cr\rhere",
                                                      " spaced ", "2004", "\""}));
}

TEST(RecordWriter, JsonKeysInOrderNullForNoValue)
{
  std::string out;
  AppendJsonRecord(out, Sample());
  EXPECT_EQ(out, "{\"n\":7,\"name\":\"a.mp3\",\"path\":\"/m/a.mp3\",\"title\":\"Title\",\"artist\":\"Artist\","
                 "\"album\":null,\"year\":\"2004\",\"comment\":null,\"tags\":[\"ID3v2.4\",\"ID3v1\"]}\n");

  Record none;
  none.Number = 1;
  none.Name = "x";
  none.Path = "/x";
  out.clear();
  AppendJsonRecord(out, none);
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

  Record r = Sample();
  r.Comment = std::string_view("zero\0byte", 9);
  out.clear();
  AppendJsonRecord(out, r);
  auto lines = ParseJsonLines(out);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->at(0).Find("comment")->text, std::string("zero\0byte", 9));
  EXPECT_EQ(lines->at(0).Keys(),
            (std::vector<std::string>{"n", "name", "path", "title", "artist", "album", "year", "comment", "tags"}));
}

TEST(FormatParsers, RefuseWhatIsNotValid)
{
  EXPECT_FALSE(ParseJson("{\"a\":1,}"));
  EXPECT_FALSE(ParseJson("\"raw\ncontrol\""));
  EXPECT_FALSE(ParseJson("\"\xFF\""));
  EXPECT_FALSE(ParseJson("\"\\ud800\""));
  EXPECT_FALSE(ParseJsonLines("{}"));
  EXPECT_FALSE(ParseJsonLines("{}\n{\n"));
  EXPECT_FALSE(ParseCsv("a,b\n"));
  EXPECT_FALSE(ParseCsv("a,\"b\r\n"));
  EXPECT_FALSE(ParseCsv("a,b\"c\r\n"));
  EXPECT_TRUE(ParseCsv(""));
}

} // namespace
} // namespace melvanta::test
