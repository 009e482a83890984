// The catalogue through the binary and the real readers: one small file of
// each format, with its known tags and stream, in each list format, compared
// whole against the lists kept beside this test.
#include "tests/support/cli_process.h"
#include "tests/support/files.h"
#include "tests/support/format_parsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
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
