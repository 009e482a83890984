// The catalogue through the binary and the real readers: one small file of
// each format, with its known tags and stream, in each list format, compared
// whole against the lists kept beside this test.
#include "tests/support/cli_process.h"
#include "tests/support/files.h"
#include "tests/support/format_parsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

namespace melvanta::test {
namespace {

namespace fs = std::filesystem;

std::string Expected(const std::string& name) { return ReadFile(std::string(MELVANTA_CATALOGUE_EXPECTED) + "/" + name); }

// The rows come in the folder's order, which differs from one file system to
// the next: each row's number becomes '#', and the lines after the first
// are sorted.
std::string InAnyOrder(const std::string& list)
{
  static const std::regex number(R"(^(\{"n":|<TR><TD>)?[0-9]+)");
  std::vector<std::string> lines;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);)
    lines.push_back(lines.empty() ? line : std::regex_replace(line, number, "$1#"));
  if (!lines.empty())
    std::sort(lines.begin() + 1, lines.end());
  std::string out;
  for (const std::string& line : lines)
    out.append(line).append("\n");
  return out;
}

class CliCatalogue : public ::testing::Test {
protected:
  void SetUp() override
  {
    fs::create_directory(work / "music");
    for (const auto& entry : fs::directory_iterator(MELVANTA_AUDIO_FIXTURES))
      if (entry.path().extension() != ".sh")
        fs::copy_file(entry.path(), work / ("music/" + entry.path().filename().string()));
    // Names a spreadsheet would run as formulas, and one that Windows-1251 lacks.
    fs::copy_file(work / "music/lame-cbr.mp3", work / "music/=HYPERLINK(\"x\").mp3");
    fs::copy_file(work / "music/flac.flac", work / "music/-3+4 ♫.flac");
    // A fixed time, so the lists are the same on every checkout.
    for (const auto& entry : fs::directory_iterator(work / "music")) {
      const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
      ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }
  }

  // The list with the work folder's path shown as "WORK".
  std::string List(std::vector<std::string> args)
  {
    args.insert(args.begin(), {"-q", "--types=audio", "--fields=all", "--tags=best"});
    args.insert(args.end(), {"music", "-"});
    CliResult r = RunCli(args, work.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::string out = r.Out;
    for (std::size_t at; (at = out.find(work.Path())) != std::string::npos;)
      out.replace(at, work.Path().size(), "WORK");
    return out;
  }

  TempDir work;
};

TEST_F(CliCatalogue, EveryFormatInEveryList)
{
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{"--format=jsonl"}, "catalogue.jsonl"},
      {{"--format=csv", "--excel"}, "catalogue-excel.csv"},
      {{"--format=text", "-s", "|"}, "catalogue-cp1251.txt"},
      {{"--format=html", "--encoding=utf-8"}, "catalogue.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(InAnyOrder(List(c.args)), InAnyOrder(Expected(c.expected)));
  }
}

// The totals of the same run on standard error, whole; the list is the one
// made without them. A run that an error ends still gives its totals, of
// the files read before, and says so.
TEST_F(CliCatalogue, SummaryAtTheEnd)
{
  const std::vector<std::string> args = {"--types=audio", "--format=jsonl", "music", "-"};
  std::vector<std::string> withSummary = args;
  withSummary.insert(withSummary.begin(), {"-q", "--summary"});
  CliResult plain = RunCli(args, work.Path());
  CliResult summed = RunCli(withSummary, work.Path());
  EXPECT_EQ(summed.ExitCode, 0);
  EXPECT_EQ(summed.Out, plain.Out);
  const std::string totals = "files: 19\n"
                             "total length: 0:08\n"
                             "total size: 80.2 KiB\n"
                             "format flac: 3 files, 15.8%, 0:01, 26.9 KiB\n"
                             "format mp3: 3 files, 15.8%, 0:03, 6.5 KiB\n"
                             "format wav: 2 files, 10.5%, 0:01, 9.3 KiB\n"
                             "format aac: 1 file, 5.3%, 0:00, 3.4 KiB\n"
                             "format aiff: 1 file, 5.3%, 0:00, 5.3 KiB\n"
                             "format alac: 1 file, 5.3%, 0:00, 3.7 KiB\n"
                             "format ape: 1 file, 5.3%, 0:00, 1.5 KiB\n"
                             "format musepack: 1 file, 5.3%, 0:00, 2.7 KiB\n"
                             "format opus: 1 file, 5.3%, 0:00, 3.3 KiB\n"
                             "format speex: 1 file, 5.3%, 0:00, 1.9 KiB\n"
                             "format tta: 1 file, 5.3%, 0:00, 2.7 KiB\n"
                             "format vorbis: 1 file, 5.3%, 0:00, 6.2 KiB\n"
                             "format wavpack: 1 file, 5.3%, 0:00, 1.8 KiB\n"
                             "format wma: 1 file, 5.3%, 0:00, 5.0 KiB\n"
                             "lossless: 10 files, 52.6%\n"
                             "damaged: 0\n"
                             "without tags: 1\n";
  EXPECT_EQ(summed.Err, totals);

  // A file that cannot be opened ends the run: in a folder of its own,
  // walked after the first one's files.
  MakeDir(work / "music/z");
  MakeLink("missing", work / "music/z/x.mp3");
  withSummary.insert(withSummary.begin(), "-r");
  CliResult failed = RunCli(withSummary, work.Path());
  EXPECT_EQ(failed.ExitCode, 1);
  const std::string message = "melvanta-list: Cannot open file \"" + work.Path() + "/music/z/x.mp3\". No such file or directory.\n";
  EXPECT_EQ(failed.Err, "incomplete: the totals are of the files read before the error\n" + totals + message);
}

// The report's data block, read as a script reads it.
std::optional<JsonValue> CatalogueBlock(const std::string& page)
{
  const std::string start = "<script type=\"application/json\" id=\"catalogue\">";
  const std::size_t from = page.find(start);
  const std::size_t to = page.find("</script>", from);
  if (from == std::string::npos || to == std::string::npos)
    return std::nullopt;
  return ParseJson(std::string_view(page).substr(from + start.size(), to - from - start.size()));
}

// A value of the block's files as JSON Lines spell it: a text column holds
// an index into strings, tags joined by commas, mtime in seconds.
std::string AsJsonLines(const JsonValue& block, const std::string& field, std::size_t i)
{
  const JsonValue& value = block.Find("files")->Find(field == "path" ? "name" : field)->items.at(i);
  const JsonValue& strings = *block.Find("strings");
  if (value.kind == JsonValue::Null)
    return field == "tags" ? "[]" : "null";
  if (value.kind == JsonValue::Bool)
    return value.boolean ? "true" : "false";
  static const std::set<std::string> texts = {"name", "title", "artist", "album", "year", "comment", "albumartist",
                                              "genre", "composer", "bitrate_mode", "format", "tags", "damage"};
  if (field == "mtime") {
    const std::time_t seconds = std::stoll(value.text);
    char text[32];
    std::tm utc{};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", ::gmtime_r(&seconds, &utc));
    return text;
  }
  if (!texts.contains(field))
    return value.text;
  const std::string text = strings.items.at(std::stoul(value.text)).text;
  if (field != "tags")
    return text;
  std::string joined = "[";
  for (std::size_t start = 0, comma; start <= text.size(); start = comma + 1) {
    comma = std::min(text.find(',', start), text.size());
    joined += (joined.size() > 1 ? "," : "") + ("\"" + text.substr(start, comma - start) + "\"");
  }
  return joined + "]";
}

std::string JsonLinesValue(const JsonValue& record, const std::string& field)
{
  const JsonValue& value = *record.Find(field);
  switch (value.kind) {
  case JsonValue::Null: return "null";
  case JsonValue::Bool: return value.boolean ? "true" : "false";
  case JsonValue::Array: {
    std::string joined = "[";
    for (const JsonValue& item : value.items)
      joined += (joined.size() > 1 ? ",\"" : "\"") + item.text + "\"";
    return joined + "]";
  }
  default: return value.text;
  }
}

// The report's data is the JSON Lines of the same run, file by file, field
// by field, in the walk's order; paths relative to the folder.
TEST_F(CliCatalogue, ReportDataIsTheJsonLinesOfTheSameRun)
{
  CliResult lines = RunCli({"-q", "--types=audio", "--fields=all", "--tags=best", "--format=jsonl", "music", "-"},
                           work.Path());
  CliResult report = RunCli({"-q", "--types=audio", "--format=report", "music", "-"}, work.Path());
  ASSERT_EQ(lines.ExitCode, 0) << lines.Err;
  ASSERT_EQ(report.ExitCode, 0) << report.Err;
  auto records = ParseJsonLines(lines.Out);
  auto block = CatalogueBlock(report.Out);
  ASSERT_TRUE(records && block);
  EXPECT_EQ(block->Find("summary")->Find("files")->text, std::to_string(records->size()));
  EXPECT_EQ(block->Find("files")->Find("count")->text, std::to_string(records->size()));
  const std::string folder = work.Path() + "/music/";
  for (std::size_t i = 0; i < records->size(); ++i) {
    const JsonValue& record = (*records)[i];
    SCOPED_TRACE(record.Find("path")->text);
    EXPECT_EQ(record.Find("n")->text, std::to_string(i + 1));
    const std::size_t at = block->Find("files")->Find("folder")->items.at(i).text.empty()
                               ? 0
                               : std::stoul(block->Find("files")->Find("folder")->items.at(i).text);
    EXPECT_EQ(record.Find("path")->text,
              folder + block->Find("strings")->items.at(at).text + AsJsonLines(*block, "name", i));
    for (const std::string& field : record.Keys()) {
      if (field == "n" || field == "path" || field == "duration" || field == "length_exact")
        continue;
      EXPECT_EQ(AsJsonLines(*block, field, i), JsonLinesValue(record, field)) << field;
    }
  }
}

// The report's paths are below the chosen folder whatever its name: one
// that is not ASCII is shown in the report's UTF-8 like its files, and
// taken off the front of each path.
TEST_F(CliCatalogue, ReportPathsAreBelowAFolderOfAnyName)
{
  for (const std::string name : {"music", "Музыка ♫"}) {
    SCOPED_TRACE(name);
    if (name != "music")
      fs::rename(work / "music", work / name);
    CliResult report = RunCli({"-q", "--types=audio", "--format=report", name, "-"}, work.Path());
    ASSERT_EQ(report.ExitCode, 0) << report.Err;
    auto block = CatalogueBlock(report.Out);
    ASSERT_TRUE(block);
    const std::vector<JsonValue>& folders = block->Find("files")->Find("folder")->items;
    ASSERT_FALSE(folders.empty());
    for (const JsonValue& folder : folders) {
      const std::size_t at = folder.text.empty() ? 0 : std::stoul(folder.text);
      EXPECT_EQ(block->Find("strings")->items.at(at).text, "") << "every file is in the chosen folder itself";
    }
  }
}

// Names and tags of the collection cannot change what the page does: in
// the markup they are entities, in the data block no '<' is left.
TEST_F(CliCatalogue, ReportOfHostileNames)
{
  // No "/" in a name; every "<" in the block is escaped, "</" with it.
  const std::string hostile = "<script>alert(1)<img src=x onerror=alert(2)>&\"'";
  fs::create_directory(work / ("music/" + hostile));
  fs::copy_file(work / "music/lame-cbr.mp3", work / ("music/" + hostile + "/" + hostile + ".mp3"));
  CliResult report = RunCli({"-q", "-r", "--types=audio", "--format=report", "music", "-"}, work.Path());
  ASSERT_EQ(report.ExitCode, 0) << report.Err;
  const std::string& page = report.Out;
  EXPECT_EQ(page.find(hostile), std::string::npos);
  EXPECT_NE(page.find("<p class=\"folder\">" + work.Path() + "/music</p>"), std::string::npos);
  const std::size_t from = page.find("id=\"catalogue\">") + 16;
  const std::string block = page.substr(from, page.find("</script>", from) - from);
  EXPECT_EQ(block.find('<'), std::string::npos);
  auto parsed = CatalogueBlock(page);
  ASSERT_TRUE(parsed);
  bool found = false;
  for (const JsonValue& text : parsed->Find("strings")->items)
    found = found || text.text == hostile + ".mp3";
  EXPECT_TRUE(found);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\0'), 0);
  // One <script> of code, and two blocks of data.
  std::size_t scripts = 0;
  for (std::size_t at = 0; (at = page.find("<script", at)) != std::string::npos; ++at)
    ++scripts;
  EXPECT_EQ(scripts, 3u);
}

// An error ends the run: the report of what was read is written all the
// same, and says that it is incomplete.
TEST_F(CliCatalogue, ReportAfterAnError)
{
  MakeDir(work / "music/z");
  MakeLink("missing", work / "music/z/x.mp3");
  CliResult report = RunCli({"-q", "-r", "--types=audio", "--format=report", "music", "out"}, work.Path());
  EXPECT_EQ(report.ExitCode, 1);
  auto block = CatalogueBlock(ReadFile(work / "out.html"));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->Find("complete")->kind, JsonValue::Bool);
  EXPECT_FALSE(block->Find("complete")->boolean);
  EXPECT_EQ(block->Find("summary")->Find("files")->text, "19");
}

// Cut copies of every file (its head only, and half of it): each still gets
// its row, with what can be read, and the run ends as a whole one does.
TEST_F(CliCatalogue, CutFilesGiveWhatTheyHold)
{
  std::size_t whole = 0;
  for (const auto& entry : fs::directory_iterator(work / "music")) {
    const std::string bytes = ReadFile(entry.path());
    const std::string name = entry.path().filename().string();
    WriteFile(work / ("music/head-" + name), bytes.substr(0, 64));
    WriteFile(work / ("music/half-" + name), bytes.substr(0, bytes.size() / 2));
    ++whole;
  }
  const std::string list = List({"--format=jsonl"});
  auto records = ParseJsonLines(list);
  ASSERT_TRUE(records) << list;
  EXPECT_EQ(records->size(), 3 * whole);
}

} // namespace
} // namespace melvanta::test
