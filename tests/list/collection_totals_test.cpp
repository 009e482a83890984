// The collection's totals, added up from rows, and --summary's lines, whole.
#include "list/collection_totals.h"
#include "list/record_writer.h"

#include <gtest/gtest.h>

namespace melvanta::test {
namespace {

struct Totalled {
  const char* format; // nullptr: no format known
  std::int64_t millis; // -1: no length
  std::int64_t size;
  bool damaged;
  bool tagged;
};

FieldRow RowOf(const Totalled& file)
{
  FieldRow row;
  if (file.format != nullptr)
    row[Field::Format] = {FieldValue::Type::Text, file.format, 0};
  if (file.millis >= 0)
    row[Field::Length] = {FieldValue::Type::Seconds, {}, file.millis};
  row[Field::Size] = {FieldValue::Type::Number, {}, file.size};
  if (file.damaged)
    row[Field::Damage] = {FieldValue::Type::Text, "truncated: 60% of the audio missing", 0};
  row[Field::Tags].Kind = FieldValue::Type::Tags;
  if (file.tagged)
    row.Tags[row.TagCount++] = "ID3v2.4";
  return row;
}

CollectionTotals TotalsOf(std::initializer_list<Totalled> files)
{
  CollectionTotals totals;
  for (const Totalled& file : files)
    totals.Gather(RowOf(file), "/music/x");
  return totals;
}

TEST(CollectionTotals, SummaryLinesWhole)
{
  const CollectionTotals totals = TotalsOf({
      {"mp3", 215347, 5'000'000, false, true},
      {"mp3", 3'600'000, 90'000'000, true, true},
      {"flac", 62'500, 2'400'000'000, false, false},
      {"mp3", -1, 1023, false, true},
      {nullptr, -1, 10, false, false},
  });
  EXPECT_EQ(SummaryText(totals, RunEnd::Whole),
            "files: 5\n"
            "total length: 1:04:38\n"
            "without length: 2\n"
            "total size: 2.3 GiB\n"
            "format mp3: 3 files, 60.0%, 1:03:35, 90.6 MiB\n"
            "format flac: 1 file, 20.0%, 1:03, 2.2 GiB\n"
            "format unknown: 1 file, 20.0%, 0:00, 10 B\n"
            "lossless: 1 file, 20.0%\n"
            "damaged: 1\n"
            "without tags: 2\n");
}

TEST(CollectionTotals, AStopOrAnErrorIsSaidFirst)
{
  const CollectionTotals totals = TotalsOf({{"opus", 1000, 2048, false, true}});
  const std::string rest = "files: 1\n"
                           "total length: 0:01\n"
                           "total size: 2.0 KiB\n"
                           "format opus: 1 file, 100.0%, 0:01, 2.0 KiB\n"
                           "lossless: 0 files, 0.0%\n"
                           "damaged: 0\n"
                           "without tags: 0\n";
  EXPECT_EQ(SummaryText(totals, RunEnd::Stopped), "stopped: the totals are of the files read before the stop\n" + rest);
  EXPECT_EQ(SummaryText(totals, RunEnd::Failed), "incomplete: the totals are of the files read before the error\n" + rest);
  EXPECT_EQ(SummaryText(CollectionTotals{}, RunEnd::Stopped),
            "stopped: the totals are of the files read before the stop\n"
            "files: 0\n"
            "total length: 0:00\n"
            "total size: 0 B\n"
            "lossless: 0 files, 0.0%\n"
            "damaged: 0\n"
            "without tags: 0\n");
}

TEST(CollectionTotals, SizesAndShares)
{
  const std::pair<std::int64_t, const char*> sizes[] = {
      {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KiB"},      {1536, "1.5 KiB"},
      {1048524, "1023.9 KiB"}, {1048575, "1.0 MiB"}, {2362232013, "2.2 GiB"}, {1099511627776, "1.0 TiB"},
  };
  for (const auto& [bytes, text] : sizes)
    EXPECT_EQ(SizeText(bytes), text) << bytes;
  EXPECT_EQ(ShareText(1, 3), "33.3%");
  EXPECT_EQ(ShareText(2, 3), "66.7%");
  EXPECT_EQ(ShareText(0, 0), "0.0%");
}

} // namespace
} // namespace melvanta::test
