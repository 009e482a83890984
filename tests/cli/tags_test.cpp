// The command line's --tags, --encoding, --v1-charset and --format: their
// usage errors, the names and encodings they give a list, and the tagged
// collection through the binary in JSON Lines and CSV.
#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"
#include "tests/support/cli_process.h"
#include "tests/support/format_parsers.h"
#include "tests/support/mpeg_frames.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <set>

namespace melvanta::test {
namespace {

// Runs the melvanta-list program through RunCli and holds its exit code, output and messages
// against exact texts. Usage errors come from a table and run in an empty folder, while the
// fixture CliTagsRun writes a tagged collection to disk and its Run starts the program beside it.
// Some tests compare the bytes of two runs, others parse the CSV or JSON Lines and look for the
// values the fixtures promise. An output of "-" puts the list on standard output, where CliResult
// holds it; a name such as "list" becomes a file in the working folder.
const std::string Try = "Try 'melvanta-list --help' for more information.\n";

TEST(CliTags, UsageErrors)
{
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string message; // without the program name and the last line
  } cases[] = {
      {"unknown format", {"--format=xml", "m", "l"},
       "invalid argument 'xml' for '--format'\nValid arguments are:\n  - 'text'\n  - 'html'\n  - 'csv'\n  - 'jsonl'\n  - 'report'"},
      {"unknown tags", {"--tags", "v3", "m", "l"},
       "invalid argument 'v3' for '--tags'\nValid arguments are:\n  - 'v1'\n  - 'v2'\n  - 'best'"},
      {"case matters", {"--tags=BEST", "m", "l"},
       "invalid argument 'BEST' for '--tags'\nValid arguments are:\n  - 'v1'\n  - 'v2'\n  - 'best'"},
      {"unknown encoding", {"--encoding=koi8-r", "m", "l"},
       "invalid argument 'koi8-r' for '--encoding'\nValid arguments are:\n  - 'cp1251'\n  - 'utf-8'"},
      {"empty v1 charset", {"--v1-charset=", "m", "l"},
       "invalid argument '' for '--v1-charset'\nValid arguments are:\n  - 'cp1251'\n  - 'latin1'\n  - 'auto'"},
      {"format without its argument", {"m", "l", "--format"}, "option '--format' requires an argument"},
      {"JSON Lines in Windows-1251", {"--format=jsonl", "--encoding=cp1251", "m", "l"},
       "--encoding=cp1251 cannot be used with --format=jsonl: JSON Lines are always UTF-8"},
      {"the same the other way round", {"--encoding", "cp1251", "--format", "jsonl", "m", "l"},
       "--encoding=cp1251 cannot be used with --format=jsonl: JSON Lines are always UTF-8"},
  };
  TempDir cwd;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CliResult r = RunCli(c.args, cwd.Path());
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "melvanta-list: " + c.message + "\n" + Try);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "nothing is written on a usage error";
  }
}

TEST(CliTags, HelpNamesTheOptions)
{
  CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  // Each text may stand anywhere in the help, so its wording and order can change without touching
  // this test.
  for (const char* text : {"--format=FORMAT", "--tags=TAGS", "--encoding=CHARSET", "--v1-charset=CHARSET", "jsonl",
                           "csv", "best", "latin1", "utf-8", "--html"})
    EXPECT_NE(help.Out.find(text), std::string::npos) << text;
}

// A cover is left unread by its size: the tag's other frames, the stream
// after the tag and the cover's presence come out as when it is read.
TEST(CliTags, ACoverLeftUnreadChangesNoField)
{
  TempDir work;
  std::filesystem::create_directories(work / "music");
  // A picture whose bytes hold what reads as MPEG frames: a stream searched
  // for inside it would be found there.
  std::string picture;
  while (picture.size() < 300000)
    picture += MpegFrames(MpegFrameSpec{1, 3, 320, 48000}, 1);
  const std::string stream = MpegFrames(MpegFrameSpec{}, 300);
  for (const int version : {2, 3, 4}) {
    for (const bool big : {false, true}) {
      const std::string body = version == 2 ? std::string("\0JPG\3\0", 6) : std::string("\0image/jpeg\0\3\0", 14);
      std::string frames = RawFrame(version, version == 2 ? "TT2" : "TIT2", std::string("\0Song", 5)) +
                           RawFrame(version, version == 2 ? "PIC" : "APIC", body + picture.substr(0, big ? 300000 : 100)) +
                           RawFrame(version, version == 2 ? "TP1" : "TPE1", std::string("\0Band", 5)) +
                           std::string(700, '\0');
      const std::string name = "v" + std::to_string(version) + (big ? "-big" : "-small");
      WriteFile(work / ("music/" + name + ".mp3"), RawTag(version, 0, frames.size(), frames) + stream);
    }
  }
  CliResult r = RunCli({"-q", "--types=audio", "--fields=all", "--tags=best", "--format=jsonl", "music", "-"}, work.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Each row but for its number, name, path, size and time.
  std::map<std::string, std::string> rows;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t name = line.find("\"name\":\"") + 8;
    const std::string file = line.substr(name, line.find('"', name) - name);
    std::string fields = line.substr(line.find("\"title\""));
    fields.erase(fields.find(",\"size\""), fields.find(",\"cover\"") - fields.find(",\"size\""));
    rows[file] = fields;
  }
  ASSERT_EQ(rows.size(), 6u) << r.Out;
  for (const int version : {2, 3, 4}) {
    const std::string name = "v" + std::to_string(version);
    const std::string& row = rows[name + "-big.mp3"];
    EXPECT_EQ(row, rows[name + "-small.mp3"]);
    EXPECT_NE(row.find("\"title\":\"Song\",\"artist\":\"Band\""), std::string::npos) << row;
    EXPECT_NE(row.find("\"length\":7.8"), std::string::npos) << row;
    EXPECT_NE(row.find("\"cover\":true"), std::string::npos) << row;
  }
}

class CliTagsRun : public ::testing::Test {
protected:
  // GoogleTest makes a new fixture object for each test, so a test may add files to the collection
  // without changing what another one lists.
  void SetUp() override
  {
    files = TaggedCollection();
    WriteTaggedCollection(work / "music", files);
  }
  // The arguments are taken by value, so the two options put in front do not reach the caller's
  // vector. With -q the count is not printed, which lets a test expect an empty standard error.
  // Relative names such as "music" and "list" are resolved in the work folder.
  CliResult Run(std::vector<std::string> args)
  {
    args.insert(args.begin(), {"-r", "-q"});
    return RunCli(args, work.Path());
  }
  TempDir work;
  std::vector<TaggedFile> files;
};

TEST_F(CliTagsRun, SpelledOutDefaultsAreTheDefaultList)
{
  CliResult plain = Run({"music", "-"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  // Only the first list names its type: the loop deduces the element type from it, and a bare
  // braced list has none to offer. In the last one, --t begins both --tags and --types, --e both
  // --encoding and --excel, and --f both --format and --fields; the older option of each pair must
  // still be the one taken.
  for (std::vector<std::string> args : {std::vector<std::string>{"--format=text"},
                                        {"--tags=v1", "--encoding=cp1251", "--v1-charset=cp1251"},
                                        {"--format", "html", "--format", "text"},
                                        {"--types=mp3"},
                                        {"--types=MP3,mp3"},
                                        // As before --types, --excel and --fields came.
                                        {"--t=v1", "--e=cp1251", "--f", "text"}}) {
    args.insert(args.end(), {"music", "-"});
    CliResult r = Run(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, plain.Out) << args.front();
  }
  CliResult html = Run({"--html", "music", "-"});
  CliResult format = Run({"--format=html", "music", "-"});
  EXPECT_EQ(format.Out, html.Out) << "--html is --format=html";
  // The two spellings set one and the same format, so a later --html replaces the CSV asked for
  // before it.
  CliResult last = Run({"--format=csv", "--html", "music", "-"});
  EXPECT_EQ(last.Out, html.Out) << "the last format given counts";
}

// The catalogue's options reach the list: every field, in a CSV for
// spreadsheets, of every audio file.
TEST_F(CliTagsRun, EveryFieldInACsvForSpreadsheets)
{
  WriteFile(work / "music/song.FLAC", "not really FLAC");
  WriteFile(work / "music/notes.txt", "not listed");
  CliResult r = Run({"--types=audio", "--fields=all", "--format=csv", "--excel", "music", "-"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_TRUE(r.Out.starts_with("\xEF\xBB\xBFn,name,path,title,artist,album,year,comment,track,tracktotal,disc,"
                                "disctotal,albumartist,genre,composer,length,bitrate,bitrate_mode,samplerate,"
                                "channels,format,size,mtime,cover,tags,duration,damage\r\n"))
      << r.Out.substr(0, 300);
  auto records = ParseCsv(r.Out.substr(3));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), files.size() + 2) << "the header, the collection and the FLAC";
  for (const auto& record : *records)
    EXPECT_EQ(record.size(), FieldCount);
  EXPECT_NE(r.Out.find(",song.FLAC,"), std::string::npos);
  EXPECT_EQ(r.Out.find("notes.txt"), std::string::npos);
}

TEST_F(CliTagsRun, ListFilesAndTheirEncodings)
{
  // The format chooses the extension, so the first two runs share the name "list" and still write
  // list.csv and list.jsonl. The third is CSV again and needs another name to keep the first file.
  ASSERT_EQ(Run({"--format=csv", "music", "list"}).ExitCode, 0);
  ASSERT_EQ(Run({"--format=jsonl", "--tags=v2", "music", "list"}).ExitCode, 0);
  ASSERT_EQ(Run({"--format=csv", "--encoding=cp1251", "--tags=best", "music", "cp"}).ExitCode, 0);
  std::string csv = ReadFile(work / "list.csv");
  std::string jsonl = ReadFile(work / "list.jsonl");
  std::string cp = ReadFile(work / "cp.csv");
  EXPECT_TRUE(IsUtf8(csv)) << "CSV is UTF-8 by default";
  EXPECT_NE(csv.find(",Песня.mp3,"), std::string::npos) << "a legacy name read as Windows-1251";
  EXPECT_TRUE(ParseJsonLines(jsonl));
  EXPECT_FALSE(IsUtf8(cp));
  // Cp turns the UTF-8 literal into the Windows-1251 bytes expected in the file. The line end is
  // part of the match, so the row must stop after its fifth value.
  EXPECT_NE(cp.find(Cp(",Штиль,Ария,Химера,2001,Рок\r\n")), std::string::npos);
  EXPECT_TRUE(ParseCsv(cp));
}

TEST_F(CliTagsRun, JsonLinesOfTheCollection)
{
  CliResult r = Run({"--format=jsonl", "--tags=best", "music", "-"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "") << "damaged tags are no error";
  auto lines = ParseJsonLines(r.Out);
  ASSERT_TRUE(lines) << r.Out;
  ASSERT_EQ(lines->size(), files.size());
  // The paths in the list are absolute and have symbolic links resolved, although the folder was
  // given as "music"; a temporary folder reached through a link would not match otherwise.
  const std::string folder = std::filesystem::canonical(work.Path()).string() + "/music/";
  for (const TaggedFile& f : files) {
    SCOPED_TRACE(f.ListedPath);
    const JsonValue* found = nullptr;
    // Lines are matched by path, so the test does not depend on their order. Together with the
    // equal counts above, finding every file also rules out extra lines.
    for (const JsonValue& line : *lines)
      if (line.Find("path")->text == folder + f.ListedPath)
        found = &line;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Find("name")->text, f.ListedName);
    // A missing title has to be null and not an empty string. The text of both would compare equal
    // to "", so the kind is checked as well.
    EXPECT_EQ(found->Find("title")->kind, f.Best[0].empty() ? JsonValue::Null : JsonValue::String);
    EXPECT_EQ(found->Find("title")->text, f.Best[0]);
    EXPECT_EQ(found->Find("comment")->text, f.Best[4]);
    std::vector<std::string> tags;
    for (const JsonValue& tag : found->Find("tags")->items)
      tags.push_back(tag.text);
    EXPECT_EQ(tags, f.TagsBest);
  }
}

// --relative: every format names the files below the folder only; a JSON
// record's path_bytes are the relative path's bytes, so that a script finds
// the file from the folder. Sorted by path, one way and the other.
TEST_F(CliTagsRun, RelativePathsSortedInEveryFormat)
{
  for (const char* format : {"text", "html", "csv", "jsonl"}) {
    SCOPED_TRACE(format);
    CliResult r = Run({"--relative", "--sort=path", "--encoding=utf-8", std::string("--format=") + format, "music", "-"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out.find(work.Path()), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(files.front().ListedPath), std::string::npos);
  }
  CliResult up = Run({"--relative", "--sort=path", "--format=jsonl", "music", "-"});
  CliResult down = Run({"--relative", "--sort=-path", "--format=jsonl", "music", "-"});
  auto ascending = ParseJsonLines(up.Out);
  auto descending = ParseJsonLines(down.Out);
  ASSERT_TRUE(ascending && descending);
  ASSERT_EQ(ascending->size(), files.size());
  ASSERT_EQ(descending->size(), files.size());
  std::set<std::string> listed;
  for (const TaggedFile& f : files)
    listed.insert(f.ListedPath);
  int withBytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const JsonValue& line = (*ascending)[i];
    SCOPED_TRACE(line.Find("path")->text);
    EXPECT_EQ(line.Find("n")->text, std::to_string(i + 1)) << "numbered in the sorted order";
    EXPECT_EQ(line.Find("path")->text, (*descending)[files.size() - 1 - i].Find("path")->text);
    EXPECT_EQ(listed.count(line.Find("path")->text), 1u);
    if (const JsonValue* bytes = line.Find("path_bytes")) {
      std::optional<std::string> path = DecodeBase64(bytes->text);
      ASSERT_TRUE(path);
      ++withBytes;
      EXPECT_TRUE(std::filesystem::exists(work / ("music/" + *path))) << *path;
      EXPECT_NE(path->front(), '/');
    }
  }
  EXPECT_GT(withBytes, 0) << "the collection's legacy names";
}

TEST_F(CliTagsRun, Utf8TextTakesTheSeparatorAsTyped)
{
  CliResult r = Run({"--encoding=utf-8", "-s", " ¦ ", "music", "-"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(IsUtf8(r.Out));
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(r.Out.rfind("НомерИмя файла ¦ Полное имя ¦ ", 0), 0u);
  // The separator is typed as the same UTF-8 bytes, but the default list is Windows-1251, where
  // the two bytes of "¦" must come out as one.
  CliResult cp = Run({"-s", " ¦ ", "music", "-"});
  EXPECT_EQ(cp.Out.rfind(Cp("НомерИмя файла ¦ Полное имя ¦ "), 0), 0u);
}

} // namespace
} // namespace melvanta::test
