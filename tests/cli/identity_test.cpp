#include "list/list_run.h"
#include "list/list_state.h"
#include "tests/support/cli_process.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace melvanta::test {
namespace {

namespace fs = std::filesystem;

// A folder with most of what a walk can meet: converted and legacy names,
// markup characters, short and empty files, links, a directory named like
// an MP3, hidden entries and nesting.
void BuildTree(const std::string& music)
{
  WriteMp3(music + "/Ария - Штиль.mp3", Trailer(Cp("Штиль"), Cp("Ария"), Cp("Химера"), "2001", Cp("рок")));
  WriteMp3(music + "/plain.MP3", std::nullopt);
  WriteFile(music + "/short.mp3", "TAG tiny");
  WriteFile(music + "/empty.mp3", "");
  WriteMp3(music + "/a&b <c> \"d\".mp3", Trailer("<i>", "Tom & Jerry", "\"q\"", "19", "a>b"));
  WriteMp3(music + "/legacy\xE9.mp3", Trailer("x"));
  // The three texts fill their 30-byte ID3v1 fields to the end. The comment is 28 characters, a
  // zero and the byte 7, which is how ID3v1.1 stores track 7.
  WriteMp3(music + "/日本.mp3", Trailer(std::string(30, 'T'), std::string(30, 'A'), std::string(30, 'L'), "2004",
                                      std::string(28, 'C') + '\0' + '\x07'));
  WriteMp3(music + "/.hidden.mp3", Trailer("hidden"));
  WriteFile(music + "/notes.txt", "not listed");
  WriteMp3(music + "/d.mp3/inner.mp3", Trailer("inner"));
  WriteMp3(music + "/sub/deeper/x.mp3", Trailer("deep", "", "", "", ""));
  WriteMp3(music + "/Подпапка/песня.mp3", std::nullopt, 5000);
  MakeLink("plain.MP3", music + "/link.mp3");
  MakeLink("sub", music + "/linkdir");
}

TEST(CliIdentity, CommandLineWritesTheCoreRunsBytes)
{
  TempDir work;
  const std::string music = fs::canonical(work.Path()).string() + "/music";
  BuildTree(music);

  struct Case {
    const char* label;
    bool html;
    std::string separator; // UTF-8, as typed
    bool toStdout;
  } cases[] = {
      {"text", false, "|", false},
      {"text, Cyrillic separator", false, "ж — ¦", false},
      {"text, empty separator", false, "", false},
      {"html", true, "|", false},
      {"text to standard output", false, "\t", true},
      {"html to standard output", true, "|", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected;
    {
      FakeHost host;
      host.Subfolders = true;
      host.Separator = Cp(c.separator);
      if (c.html)
        ChooseHtmlFormat();
      CreateList(work / "core", music, host.Choices);
      expected = ReadFile(ListFileName(work / "core", host.Choices.Records));
    }
    ASSERT_NE(expected.find("inner.mp3"), std::string::npos) << "the run walked the tree";

    std::vector<std::string> args = {"-r", "-q", "-s", c.separator};
    if (c.html)
      args.push_back("--html");
    // Relative, so the command line's own full path is what is compared.
    args.push_back("./music/sub/..");
    args.push_back(c.toStdout ? "-" : "cli");
    CliResult r = RunCli(args, work.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    std::string written = c.toStdout ? r.Out : ReadFile(work / (c.html ? "cli.html" : "cli.txt"));
    EXPECT_EQ(written, expected);
  }
}

} // namespace
} // namespace melvanta::test
