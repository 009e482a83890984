#include "tests/support/cli_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace melvanta::test {
namespace {

namespace fs = std::filesystem;

// The real path of a test folder, as getcwd will report it in the child.
std::string RealPath(const std::string& path) { return fs::canonical(path).string(); }

// The lines of a list after its header, CR LF taken off.
std::vector<std::string> RowsAfterHeader(const std::string& list)
{
  std::vector<std::string> rows;
  std::size_t start = list.find("\r\n") + 2;
  // Only text ended by CR LF counts as a row. In "H\r\n1) a\r\n2) b" the search starts at 3,
  // yields "1) a" and drops the unfinished "2) b", so a cut last row shows up as a missing one.
  for (std::size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2)
    rows.push_back(list.substr(start, end - start));
  return rows;
}

// Checks that the rows carry the numbers 1, 2, ... in order, each between
// `before` and `after`, and returns the rest of each row as a set: which file
// gets which number is the directory's order.
std::set<std::string> RowsWithoutNumbers(const std::vector<std::string>& rows, const std::string& before,
                                         const std::string& after)
{
  // A set hides repeated rows, so callers check the number of rows before they compare it.
  std::set<std::string> rest;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string prefix = before + std::to_string(i + 1) + after;
    EXPECT_EQ(rows[i].rfind(prefix, 0), 0u) << rows[i];
    // The expectation above does not end the loop, so a row shorter than its prefix can get here;
    // the min keeps substr from throwing and leaves an empty rest.
    rest.insert(rows[i].substr(std::min(prefix.size(), rows[i].size())));
  }
  return rest;
}

TEST(CliRun, FolderIsMadeFullAsTheFolderListGivesIt)
{
  TempDir tree;
  const std::string root = RealPath(tree.Path());
  // Each folder named in the cases directly holds one MP3 file, and the runs do not ask for
  // subfolders, so exactly one row is expected. The files have no tag, so a row ends after its
  // path.
  WriteMp3(tree / "top.mp3", std::nullopt);
  WriteMp3(tree / "d/e/deep.mp3", std::nullopt);
  MakeLink(root + "/d/e", tree / "link");

  struct Case {
    const char* label;
    std::string folder;
    // For "link/.." the text alone gives the root and top.mp3. The file system would follow the
    // link to d/e and step up to d, which has no MP3 file of its own.
    std::string listed; // the full-path cell of the one row
  } cases[] = {
      {"relative", "d/e", root + "/d/e/deep.mp3"},
      {"dots and a trailing slash", "./d/./e/", root + "/d/e/deep.mp3"},
      {"dot-dot inside", "d/e/../e", root + "/d/e/deep.mp3"},
      {"current folder", ".", root + "/top.mp3"},
      {"up and back down", "../" + fs::path(root).filename().string(), root + "/top.mp3"},
      {"through a link, kept as given", "link", root + "/link/deep.mp3"},
      {"dot-dot after a link is textual", "link/..", root + "/top.mp3"},
      {"absolute with doubled slashes", root + "//d///e", root + "/d/e/deep.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CliResult r = RunCli({"-q", "-s", "|", c.folder, "-"}, tree.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> rows = RowsAfterHeader(r.Out);
    ASSERT_EQ(rows.size(), 1u) << r.Out;
    std::string name = fs::path(c.listed).filename().string();
    EXPECT_EQ(rows[0], "1) " + name + "|" + c.listed);
  }
}

TEST(CliRun, OptionsReachTheList)
{
  TempDir tree;
  const std::string root = RealPath(tree.Path());
  // The empty album must still get its cell: the row has "Band||2004" in text and an empty TD pair
  // in HTML. An untagged file such as b.mp3 has no tag cells at all.
  std::string tag = Trailer("Song", "Band", "", "2004", "Note");
  WriteMp3(tree / "a.mp3", tag);
  WriteMp3(tree / "sub/b.mp3", std::nullopt);
  const std::string a = root + "/a.mp3";
  const std::string b = root + "/sub/b.mp3";
  const std::string htmlA = "<TR><TD>1) </TD><TD>a.mp3</TD><TD>" + a +
                            "</TD><TD>Song</TD><TD>Band</TD><TD></TD><TD>2004</TD><TD>Note</TD></TR>\r\n";

  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string list;
    // The number expected in the "found" line, which must be all that the run writes to standard
    // error.
    int count;
  } cases[] = {
      {"defaults: text, '|', no subfolders", {"."}, TextHeader("|") + "1) a.mp3|" + a + "|Song|Band||2004|Note\r\n", 1},
      {"separator of several characters", {"--separator=;;", "."},
       TextHeader(";;") + "1) a.mp3;;" + a + ";;Song;;Band;;;;2004;;Note\r\n", 1},
      {"empty separator", {"-s", "", "."}, TextHeader("") + "1) a.mp3" + a + "SongBand2004Note\r\n", 1},
      {"separator from UTF-8 to Windows-1251", {"-s", "ж", "."},
       TextHeader(Cp("ж")) + "1) a.mp3" + Cp("ж") + a + Cp("ж") + "Song" + Cp("ж") + "Band" + Cp("ж") + Cp("ж") +
           "2004" + Cp("ж") + "Note\r\n",
       1},
      {"subfolders, abbreviated long option", {"--sub", "."},
       TextHeader("|") + "1) a.mp3|" + a + "|Song|Band||2004|Note\r\n2) b.mp3|" + b + "\r\n", 2},
      {"html ignores the separator", {"--html", "-s", "ж", "."}, HtmlHead() + htmlA + std::string(HtmlClosing), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    // The output comes last on the command line, after the folder; "-" sends the list to standard
    // output.
    args.push_back("-");
    CliResult r = RunCli(args, tree.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, c.list);
    EXPECT_EQ(r.Err, "found " + std::to_string(c.count) + "\n");
  }
}

TEST(CliRun, OutputNameGetsTheExtensionAlwaysAndReplacesAFile)
{
  TempDir music;
  WriteMp3(music / "a.mp3", std::nullopt);
  TempDir out;
  WriteFile(out / "list.txt", "old contents that are longer than the new list will be ... ... ... ... ... ... ... "
                              "... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...");
  struct Case {
    std::vector<std::string> args;
    // The extension is added even to a name that already has it, so "list.txt" is written to
    // list.txt.txt.
    std::string file;
  } cases[] = {
      {{"list"}, "list.txt"},
      {{"list.txt"}, "list.txt.txt"},
      {{"--html", "list"}, "list.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = c.args;
    // Puts the folder just before the output name: {"--html", "list"} becomes {"--html", folder,
    // "list"}.
    args.insert(args.end() - 1, music.Path());
    CliResult r = RunCli(args, out.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "") << "a list file keeps standard output free";
    std::string list = ReadFile(out / c.file);
    EXPECT_NE(list.find("a.mp3"), std::string::npos);
    EXPECT_EQ(list.find("old contents"), std::string::npos);
  }
}

TEST(CliRun, ErrorsShowTheBoxTextAndKeepTheRowsWritten)
{
  TempDir music;
  const std::string root = RealPath(music.Path());
  WriteMp3(music / "a.mp3", std::nullopt);
  WriteMp3(music / "b.mp3", std::nullopt);
  // Walked after both files of the folder, whatever the directory order.
  MakeDir(music / "sub");
  MakeLink(music / "nowhere", music / "sub/x.mp3");
  TempDir clean;
  WriteMp3(clean / "a.mp3", std::nullopt);
  TempDir out;
  MakeDir(out / "taken.txt");
  MakeLink("/dev/full", out / "full.txt");
  // Neither takes a reader later, as a FIFO does: the run is not held.
  MakeSocket(out / "socket.txt");
  const bool device = ::mknod((out / "device.txt").c_str(), S_IFCHR | 0600, ::makedev(240, 0)) == 0;

  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> prefix = {};
  } cases[] = {
      {"unopenable file",
       {"-r", "--html", music.Path(), out / "partial"},
       "found 2\nmelvanta-list: Cannot open file \"" + root + "/sub/x.mp3\". No such file or directory.\n"},
      // Messages about the output name it as the run does, GNU style.
      {"list file in a missing folder",
       {clean.Path(), out / "missing/list"},
       "found 0\nmelvanta-list: " + out / "missing/list.txt: Invalid filename.\n"},
      {"list file named like a folder",
       {clean.Path(), out / "taken"},
       "found 0\nmelvanta-list: " + out / "taken.txt: File access denied.\n"},
      {"disk full", {clean.Path(), out / "full"}, "found 1\nmelvanta-list: " + out / "full.txt: Disk full.\n"},
      {"relative name, kept as given", {clean.Path(), "full"}, "found 1\nmelvanta-list: full.txt: Disk full.\n"},
      {"disk full on standard output",
       {clean.Path(), "-"},
       "found 1\nmelvanta-list: standard output: Disk full.\n",
       {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}},
      {"list file that is a bound socket",
       {clean.Path(), out / "socket"},
       "found 0\nmelvanta-list: " + out / "socket.txt: I/O error 6 (No such device or address).\n"},
      {"list file that is a device without its driver",
       {clean.Path(), out / "device"},
       "found 0\nmelvanta-list: " + out / "device.txt: I/O error 6 (No such device or address).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!device && std::string(c.label).find("device") != std::string::npos)
      continue; // no mknod here (a container without CAP_MKNOD)
    CliProcess::Setup setup{out.Path()};
    setup.Prefix = c.prefix;
    CliResult r = RunCli(c.args, setup);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, c.err);
    EXPECT_EQ(r.Out, "");
  }

  // The two rows before the failing file stay; an HTML list ended by an
  // error has no closing line.
  std::string list = ReadFile(out / "partial.html");
  ASSERT_EQ(list.rfind(HtmlHead(), 0), 0u);
  std::vector<std::string> rows = RowsAfterHeader(list.substr(list.find("\r\n") + 2));
  ASSERT_EQ(rows.size(), 2u) << list;
  EXPECT_EQ(RowsWithoutNumbers(rows, "<TR><TD>", ") </TD><TD>"),
            (std::set<std::string>{"a.mp3</TD><TD>" + root + "/a.mp3</TD></TR>",
                                   "b.mp3</TD><TD>" + root + "/b.mp3</TD></TR>"}));
  EXPECT_FALSE(fs::exists(out / "missing"));
}

TEST(CliRun, KeepGoingLeavesOutUnopenableFilesWithoutGaps)
{
  TempDir music;
  const std::string root = RealPath(music.Path());
  WriteMp3(music / "a.mp3", std::nullopt);
  // The bad file lies beside two good ones, so wherever the directory order puts it, the numbers
  // must run 1, 2, 3 without counting it.
  MakeLink(music / "nowhere", music / "x.mp3");
  WriteMp3(music / "b.mp3", std::nullopt);
  WriteMp3(music / "sub/c.mp3", std::nullopt);

  CliResult r = RunCli({"-r", "-k", "-s", "|", music.Path(), "-"});
  EXPECT_EQ(r.ExitCode, 1) << "a file was left out";
  // Here the message comes before the count, as the run goes on after it; without -k the error
  // ends the run and follows the count.
  EXPECT_EQ(r.Err, "melvanta-list: Cannot open file \"" + root + "/x.mp3\". No such file or directory.\nfound 3\n");

  std::vector<std::string> rows = RowsAfterHeader(r.Out);
  ASSERT_EQ(rows.size(), 3u) << r.Out;
  EXPECT_EQ(RowsWithoutNumbers(rows, "", ") "), (std::set<std::string>{"a.mp3|" + root + "/a.mp3", "b.mp3|" + root + "/b.mp3",
                                          "c.mp3|" + root + "/sub/c.mp3"}));
  EXPECT_EQ(rows[2], "3) c.mp3|" + root + "/sub/c.mp3") << "the subfolder comes after the folder's files";

  // Nothing to leave out: success.
  fs::remove(music / "x.mp3");
  // The same tree without the dangling link shows that -k alone does not change the exit code.
  // With -q and no failure, standard error stays empty.
  CliResult clean = RunCli({"-r", "-k", "-q", music.Path(), "-"});
  EXPECT_EQ(clean.ExitCode, 0);
  EXPECT_EQ(clean.Err, "");
  EXPECT_EQ(RowsAfterHeader(clean.Out).size(), 3u);
}

} // namespace
} // namespace melvanta::test
