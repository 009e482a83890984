/*
 * Checks what a run leaves behind when a folder cannot be searched, when reading one fails midway,
 * or when a standard descriptor is closed: the exit code, the message and the list. Most tests
 * start the program through RunCli, and those that rest on folder permissions start it through the
 * AsNobody prefix. The failing read cannot be had from a real folder, so that test calls
 * RunCommandLine in a child process with its own FolderReader. Expected lists are spelled out in
 * full, from TextHeader("|") and numbered rows, so a stray byte or row fails the comparison.
 */
#include "cli/cli_run.h"
#include "runtime/dir_search.h"
#include "tests/support/cli_process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

namespace fs = std::filesystem;

// The names in a folder, to show that a failed run created nothing.
std::set<std::string> Names(const std::string& folder)
{
  // A set makes two snapshots comparable, as a directory gives its entries in no fixed order.
  // Subfolders are named but not entered.
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A temporary folder the unprivileged user can enter and read.
void OpenToAll(const std::string& folder) { ASSERT_EQ(::chmod(folder.c_str(), 0755), 0); }

TEST(CliUnixTool, FolderThatCannotBeSearchedLeavesTheOutputUntouched)
{
  TempDir work;
  // The unprivileged user has to get through the working folder first; otherwise the run would
  // fail there and not at the folder under test.
  OpenToAll(work.Path());
  WriteMp3(work / "music/a.mp3", std::nullopt);
  MakeDir(work / "locked");
  ASSERT_EQ(::chmod((work / "locked").c_str(), 0), 0);
  // Its names can be read, but nothing in it can be opened.
  MakeDir(work / "unsearchable");
  ASSERT_EQ(::chmod((work / "unsearchable").c_str(), 0644), 0);
  const std::string yesterday = "yesterday's good list\r\n";
  WriteFile(work / "songs.txt", yesterday);
  // Taken once the whole scene is in place: locked, music, songs.txt and unsearchable.
  const std::set<std::string> before = Names(work.Path());

  struct Case {
    const char* label;
    std::string folder;
    std::string err; // after "melvanta-list: "
    // Set where the failure comes from mode bits, which do not hold back the superuser. A missing
    // folder or a file in its place fails for any user.
    bool asNobody;
  } cases[] = {
      {"mistyped folder", "Musci", "cannot search 'Musci': No such file or directory", false},
      {"a file, not a folder", "music/a.mp3", "cannot search 'music/a.mp3': Not a directory", false},
      {"named as typed", "./music/../Musci/", "cannot search './music/../Musci/': No such file or directory", false},
      {"no right to read it", "locked", "cannot search 'locked': Permission denied", true},
      {"no right to search it", "unsearchable", "cannot search 'unsearchable': Permission denied", true},
  };
  for (const Case& c : cases) {
    // "songs" stands for the existing songs.txt, "-" for standard output. Both matter, since
    // neither may receive so much as the header before the folder is known to open.
    for (const char* output : {"songs", "-"}) {
      SCOPED_TRACE(std::string(c.label) + ", output " + output);
      CliProcess::Setup setup{work.Path()};
      if (c.asNobody)
        setup.Prefix = AsNobody();
      CliResult r = RunCli({"-r", c.folder, output}, setup);
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_EQ(r.Err, "melvanta-list: " + c.err + "\n");
      EXPECT_EQ(r.Out, "");
      EXPECT_EQ(ReadFile(work / "songs.txt"), yesterday);
      // Catches a new or temporary file left beside the list, which the unchanged content of
      // songs.txt would not show.
      EXPECT_EQ(Names(work.Path()), before);
    }
  }
}

TEST(CliUnixTool, SubfolderThatCannotBeSearchedIsNamedAndFailsTheRun)
{
  TempDir work;
  OpenToAll(work.Path());
  const std::string music = fs::canonical(work.Path()).string() + "/music";
  WriteMp3(music + "/a.mp3", Trailer("Song", "Band"));
  WriteMp3(music + "/locked/b.mp3", std::nullopt);
  WriteMp3(music + "/open/c.mp3", std::nullopt);
  // Locked only after b.mp3 is in it, as an ordinary user could not create the file afterwards.
  ASSERT_EQ(::chmod((music + "/locked").c_str(), 0), 0);
  // The window's bytes for what could be searched: the folder's file, then
  // the one subfolder that opens.
  const std::string list = TextHeader("|") + "1) a.mp3|" + music + "/a.mp3|Song|Band|||\r\n" + "2) c.mp3|" + music +
                           "/open/c.mp3\r\n";
  // The subfolder is named by its full path because the folder is given as an absolute one below.
  const std::string named = "melvanta-list: cannot search '" + music + "/locked': Permission denied\n";

  // With -r the rows are a.mp3 and c.mp3, so the count is 2 and the locked folder adds nothing to
  // it. Without -r the locked folder is never opened, which leaves one row, no message and exit
  // code 0.
  struct Case {
    const char* label;
    std::vector<std::string> options;
    int exitCode;
    std::string err;
    std::string list;
  } cases[] = {
      {"named, then the count", {"-r"}, 1, named + "found 2\n", list},
      {"quiet silences the count only", {"-r", "-q"}, 1, named, list},
      {"keep-going changes nothing", {"-r", "-k"}, 1, named + "found 2\n", list},
      {"not walked without subfolders", {}, 0, "found 1\n", TextHeader("|") + "1) a.mp3|" + music + "/a.mp3|Song|Band|||\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.options;
    args.push_back(music);
    args.push_back("-");
    CliProcess::Setup setup{work.Path()};
    setup.Prefix = AsNobody();
    CliResult r = RunCli(args, setup);
    EXPECT_EQ(r.ExitCode, c.exitCode);
    EXPECT_EQ(r.Err, c.err);
    EXPECT_EQ(r.Out, c.list);
  }
}

// Reading a folder that holds an entry named "damaged" fails at its end, as
// a damaged directory or a failing disk makes it.
class FailAtTheEndOfADamagedFolder final : public FolderReader {
public:
  // Forgets the mark along with the position, so that a pass given up halfway does not make the
  // next one fail.
  void Rewind(DIR* dir) override
  {
    ::rewinddir(dir);
    damaged_ = false;
  }
  // Passes on the real entries and notes whether one is named "damaged". At the end of such a
  // folder it returns null with errno set to EIO, just as readdir reports a failure. The errno is
  // cleared first because a null from readdir means either the end or an error, and only errno
  // tells them apart.
  const dirent* Read(DIR* dir) override
  {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry != nullptr) {
      damaged_ = damaged_ || std::string_view(entry->d_name) == "damaged";
      return entry;
    }
    // A real error from readdir keeps its own errno. The mark is dropped as it is used, so the
    // next folder read starts without it.
    if (errno == 0 && damaged_) {
      damaged_ = false;
      errno = EIO;
    }
    return nullptr;
  }

private:
  // Kept for the reader and not for each DIR, so it fits a walk that reads one folder to its end
  // before the next.
  bool damaged_ = false;
};

// The whole command-line run in a child, with the folder read failing
// there through the walk's folder reader.
TEST(CliUnixTool, FolderWhoseReadingFailsIsNamed)
{
  TempDir work;
  const std::string music = fs::canonical(work.Path()).string() + "/music";
  WriteMp3(music + "/a.mp3", Trailer("Song"));
  // The name alone sets off the failure; the file is of no listed type and adds no row.
  WriteFile(music + "/damaged", "");
  WriteMp3(music + "/sub/b.mp3", std::nullopt);
  // The read fails only after the last entry, so a.mp3 is already found and stays in the list,
  // while sub/b.mp3 must not appear.
  const std::string list = TextHeader("|") + "1) a.mp3|" + music + "/a.mp3|Song||||\r\n";
  const std::string named = "melvanta-list: cannot search '" + music + "': Input/output error\n";

  struct Case {
    const char* label;
    bool keepGoing;
    bool quiet;
    std::string err;
  } cases[] = {
      // The run ends there; the folder, not a bare "I/O error 5", is named.
      {"the run ends", false, false, named + "found 1\n"},
      {"keep-going goes on past it", true, false, named + "found 1\n"},
      {"quiet keeps the message", true, true, named},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string errFile = work / "err";
    // The child redirects its own standard error to a file, leaving that of the test program
    // alone. The file is truncated on opening because the cases share it, and 126 keeps a failed
    // redirection apart from the expected 1.
    int status = RunInChild([&] {
      int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
        return 126;
      FailAtTheEndOfADamagedFolder failing;
      CliOptions options;
      options.Subfolders = true;
      options.KeepGoing = c.keepGoing;
      options.Quiet = c.quiet;
      options.Folder = music;
      options.Output = work / "list";
      return RunCommandLine(options, nullptr, failing);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadFile(errFile), c.err);
    EXPECT_EQ(ReadFile(work / "list.txt"), list) << "the rows before it stay; the subfolder is not walked";
  }
}

TEST(CliUnixTool, ClosedStandardDescriptorsAreNeverTakenByTheList)
{
  TempDir music;
  const std::string root = fs::canonical(music.Path()).string();
  WriteMp3(music / "a.mp3", std::nullopt);
  // A link to nothing is found by its name but cannot be opened, which gives each run a message to
  // write.
  MakeLink(music / "nowhere", music / "x.mp3");
  const std::string list = TextHeader("|") + "1) a.mp3|" + root + "/a.mp3\r\n";
  const std::string skipped = "melvanta-list: Cannot open file \"" + root + "/x.mp3\". No such file or directory.\n";

  struct Case {
    const char* label;
    bool closeOut;
    bool closeErr;
    std::string output; // "-" or a name in the output folder
    std::string err;
  } cases[] = {
      // The messages would otherwise go into the list, before its header.
      {"standard error closed", false, true, "list", ""},
      {"standard output closed, the list in a file", true, false, "list", skipped + "found 1\n"},
      // Not a list lost without a word; the system says why, as the table cannot.
      {"standard output closed, the list sent there", true, false, "-",
       skipped + "found 1\nmelvanta-list: standard output: I/O error 9 (Bad file descriptor).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir out;
    CliProcess::Setup setup{out.Path()};
    // A newly opened file gets the lowest free descriptor. With standard error closed the list
    // could become descriptor 2, and the message about x.mp3 would land in it.
    setup.CloseOut = c.closeOut;
    setup.CloseErr = c.closeErr;
    // With -k the run goes on past x.mp3 and still writes its list. The skipped file alone makes
    // the exit code 1, so for the list sent to a closed standard output it is the message that
    // shows the loss.
    CliResult r = RunCli({"-k", music.Path(), c.output}, setup);
    EXPECT_EQ(r.ExitCode, 1) << "a file was left out";
    EXPECT_EQ(r.Err, c.err);
    if (c.output != "-") {
      EXPECT_EQ(ReadFile(out / (c.output + ".txt")), list);
    }
  }
}

} // namespace
} // namespace melvanta::test
