#include "tests/support/cli_process.h"
#include "tests/support/format_parsers.h"
#include "tests/support/stop_tree.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace melvanta::test {
namespace {

namespace fs = std::filesystem;

constexpr int FilesPerFolder = StopTreeFilesPerFolder;
constexpr int TotalFiles = StopTreeFiles;

// One tree of 20,000 tagged files for every test here: its list is some
// megabytes, far more than the list's buffer and a pipe hold together, so a
// reader that stops reading holds the run in the middle. Under CTest the
// fixture's setup makes it once for all the tests; run directly, the
// process makes its own.
class CliStop : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    if (const char* shared = std::getenv(StopTreeVariable)) {
      tree_ = shared;
      return;
    }
    own_ = new TempDir;
    tree_ = own_->Path();
    MakeStopTree(tree_);
  }
  static void TearDownTestSuite()
  {
    delete own_;
    own_ = nullptr;
  }

  static const std::string& Tree() { return tree_; }

private:
  static TempDir* own_;
  static std::string tree_;
};

TempDir* CliStop::own_ = nullptr;
std::string CliStop::tree_;

// Reads `fd` until `into` holds `size` bytes or the writer has closed.
void ReadFd(int fd, std::string& into, std::size_t size)
{
  char buffer[65536];
  while (into.size() < size) {
    pollfd p = {fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 60000);
    ASSERT_GT(ready, 0) << "no output for a minute";
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0)
      return;
    if (n < 0) {
      ASSERT_TRUE(errno == EAGAIN || errno == EINTR) << std::strerror(errno);
      continue;
    }
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// A stopped list is a complete one: the header, rows 1..k each whole, and
// in HTML the closing line. Returns k.
int CheckCompleteList(const std::string& list, bool html)
{
  const std::string head = html ? HtmlHead() : TextHeader("|");
  EXPECT_EQ(list.rfind(head, 0), 0u) << "header";
  std::string rest = list.substr(std::min(head.size(), list.size()));
  if (html) {
    EXPECT_TRUE(rest.size() >= HtmlClosing.size() && rest.substr(rest.size() - HtmlClosing.size()) == HtmlClosing)
        << "closing line";
    rest.resize(rest.size() - std::min(rest.size(), HtmlClosing.size()));
  }
  const std::string tail = html ? "<TD>Title</TD><TD>Artist</TD><TD>Album</TD><TD>1999</TD><TD>Comment</TD></TR>"
                                : "|Title|Artist|Album|1999|Comment";
  int rows = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = rest.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string row = rest.substr(start, end - start);
    std::string number = (html ? "<TR><TD>" : "") + std::to_string(++rows) + ") ";
    if (row.rfind(number, 0) != 0 || row.size() < tail.size() || row.substr(row.size() - tail.size()) != tail) {
      ADD_FAILURE() << "row " << rows << " is not whole: " << row;
      break;
    }
  }
  EXPECT_EQ(start, rest.size()) << "the list ends with a line end";
  return rows;
}

// A signal while the run waits for a file that another program holds under
// a lease ends the wait at once, not when the system breaks the lease: the
// list is closed without the file's row, and the program dies of the signal.
TEST(CliStopInALeaseWait, SignalEndsTheWait)
{
  TempDir music;
  WriteMp3(music / "leased.mp3", Trailer("Leased"));
  StubbornLeaseHolder holder(music / "leased.mp3");
  if (!holder.Held())
    GTEST_SKIP() << "this file system takes no leases";
  for (int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    CliProcess run({"-j", std::to_string(jobs), music.Path(), "-"}, CliProcess::Setup{});
    ASSERT_TRUE(run.WaitInSyscall(SYS_clock_nanosleep)) << "waiting between the tries";
    ::kill(run.Pid(), SIGTERM);
    ASSERT_TRUE(run.WaitForEnd()) << "the wait outlasted the stop";
    CliResult r = run.Finish();
    EXPECT_EQ(r.KillSignal, SIGTERM);
    EXPECT_EQ(r.Out, TextHeader("|"));
    EXPECT_TRUE(holder.StillHolding());
  }
}

// A sorted run stopped by a signal in the middle of its walk (waiting for a
// leased file in a subfolder) still writes the rows it gathered, in their
// order, numbered from 1, and reports them as found; its runs, had it
// written any, leave nothing in TMPDIR.
TEST(CliStopInALeaseWait, ASortedListHoldsTheRowsGatheredInOrder)
{
  TempDir music;
  TempDir temp;
  WriteMp3(music / "1.mp3", Trailer("beta"));
  WriteMp3(music / "2.mp3", Trailer("Gamma"));
  WriteMp3(music / "3.mp3", Trailer("alpha"));
  WriteMp3(music / "sub/leased.mp3", Trailer("Leased"));
  StubbornLeaseHolder holder(music / "sub/leased.mp3");
  if (!holder.Held())
    GTEST_SKIP() << "this file system takes no leases";
  CliProcess::Setup setup;
  setup.Prefix = {"/usr/bin/env", "TMPDIR=" + temp.Path()};
  CliProcess run({"-r", "--sort=title", "--relative", "--format=csv", music.Path(), "-"}, setup);
  ASSERT_TRUE(run.WaitInSyscall(SYS_clock_nanosleep)) << "waiting between the tries";
  ::kill(run.Pid(), SIGTERM);
  ASSERT_TRUE(run.WaitForEnd()) << "the wait outlasted the stop";
  CliResult r = run.Finish();
  EXPECT_EQ(r.KillSignal, SIGTERM);
  EXPECT_EQ(r.Out, "n,name,path,title,artist,album,year,comment\r\n"
                   "1,3.mp3,3.mp3,alpha,,,,\r\n"
                   "2,1.mp3,1.mp3,beta,,,,\r\n"
                   "3,2.mp3,2.mp3,Gamma,,,,\r\n");
  EXPECT_EQ(r.Err, "found 3\n");
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

// The run is held by its reader, and the reader reads on after the signal:
// the list is completed, then the program dies of the signal.
TEST_F(CliStop, SignalCompletesAndClosesTheList)
{
  struct Case {
    const char* label;
    bool html;
    bool fifo; // the list "file" is a FIFO, so the run goes through the list file's own create and close
    int signal;
  } cases[] = {
      {"SIGINT, HTML on standard output", true, false, SIGINT},
      {"SIGINT, HTML list file", true, true, SIGINT},
      {"SIGINT, text on standard output", false, false, SIGINT},
      {"SIGTERM, text list file", false, true, SIGTERM},
      {"SIGHUP, HTML list file", true, true, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir out;
    std::vector<std::string> args = {"-r", Tree()};
    if (c.html)
      args.insert(args.begin(), "--html");
    int fifo = -1;
    if (c.fifo) {
      std::string name = out / (c.html ? "list.html" : "list.txt");
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
      // Opened before the child opens its end, so neither side waits.
      fifo = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(fifo, 0);
      args.push_back(out / "list");
    } else {
      args.push_back("-");
    }

    CliProcess process(args, {});
    const std::size_t beyondHeader = (c.html ? HtmlHead() : TextHeader("|")).size() + 1;
    std::string list;
    if (c.fifo)
      ReadFd(fifo, list, beyondHeader);
    else
      process.ReadOutAtLeast(beyondHeader);
    // The run cannot be over: it waits for the rest of its list to be read.
    ASSERT_EQ(::kill(process.Pid(), c.signal), 0);
    if (c.fifo) {
      ReadFd(fifo, list, std::string::npos);
      ::close(fifo);
    }
    CliResult r = process.Finish();
    if (!c.fifo)
      list = r.Out;

    EXPECT_EQ(r.KillSignal, c.signal) << "exit " << r.ExitCode << ": " << r.Err;
    int rows = CheckCompleteList(list, c.html);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, TotalFiles) << "the run was stopped before its end";
    EXPECT_EQ(r.Err, "found " + std::to_string(rows) + "\n");
  }
}

// Nobody takes the output: the FIFO is never opened for reading, or the
// pipe is full and never read. A signal still ends the run, within the
// stop's grace, and says the list is incomplete.
TEST_F(CliStop, SignalEndsARunBlockedOnItsOutput)
{
  const std::string cut = "output blocked at the stop; the list is incomplete\n";
  struct Case {
    const char* label;
    bool fifo; // else standard output, a pipe
    std::vector<int> signals;
    int killedBy; // 0: either of them (a sanitizer may hand them to the handler in either order)
    bool message; // false: ended at once, without a word
  } cases[] = {
      {"SIGINT, FIFO nobody opens", true, {SIGINT}, SIGINT, true},
      {"SIGTERM, FIFO nobody opens", true, {SIGTERM}, SIGTERM, true},
      {"SIGINT, pipe nobody reads", false, {SIGINT}, SIGINT, true},
      {"SIGTERM, pipe nobody reads", false, {SIGTERM}, SIGTERM, true},
      {"a second signal ends the program at once", false, {SIGINT, SIGTERM}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir out;
    std::string output = "-";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo((out / "list.txt").c_str(), 0600), 0);
      output = out / "list";
    }
    CliProcess process({"-r", Tree(), output}, {});
    if (c.fifo) {
      ASSERT_TRUE(process.WaitInSyscall(SYS_ppoll)) << "the run waits for a reader";
    } else {
      process.ReadOutAtLeast(1);
      ASSERT_TRUE(process.WaitInSyscall(SYS_ppoll)) << "the run waits for the pipe";
    }
    for (int signal : c.signals) {
      ASSERT_EQ(::kill(process.Pid(), signal), 0);
      // Two signals sent at once could be taken in either order.
      ASSERT_TRUE(process.WaitSignalTaken(signal));
    }
    // Nothing is read until the program is gone: the output stays blocked.
    ASSERT_TRUE(process.WaitForEnd()) << "the signal ended the run";
    CliResult r = process.Finish();

    if (c.killedBy != 0) {
      EXPECT_EQ(r.KillSignal, c.killedBy) << "exit " << r.ExitCode << ": " << r.Err;
    } else {
      EXPECT_TRUE(r.KillSignal == SIGINT || r.KillSignal == SIGTERM) << "exit " << r.ExitCode << ": " << r.Err;
    }
    if (!c.message) {
      EXPECT_EQ(r.Err, "");
      continue;
    }
    const std::string named = "melvanta-list: " + (c.fifo ? out / "list.txt" : std::string("standard output")) + ": ";
    EXPECT_EQ(r.Err.rfind("found ", 0), 0u) << r.Err;
    ASSERT_GE(r.Err.size(), named.size() + cut.size());
    EXPECT_EQ(r.Err.substr(r.Err.size() - named.size() - cut.size()), named + cut);
    if (c.fifo)
      EXPECT_EQ(r.Out, "");
    else
      EXPECT_EQ(r.Out.rfind(TextHeader("|"), 0), 0u) << "what the pipe took is the list's start";
  }
}

// A reader that takes 1,000 bytes every 20 ms, too slow for the list to
// be completed within the stop's half second: every line it gets is a whole
// record, the rows numbered from 1 without a gap.
TEST_F(CliStop, AReaderOnAPipeGetsWholeRecordsOnly)
{
  struct Case {
    const char* format;
    int signal;
  } cases[] = {
      {"jsonl", SIGTERM},
      {"csv", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const bool csv = std::string(c.format) == "csv";
    CliProcess process({"-q", "-r", std::string("--format=") + c.format, Tree(), "-"}, {});
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(process.ReadOutSome(1000));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(process.Pid(), c.signal), 0);
    while (process.ReadOutSome(1000))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CliResult r = process.Finish();

    EXPECT_EQ(r.KillSignal, c.signal) << "exit " << r.ExitCode << ": " << r.Err;
    std::size_t rows = 0;
    if (csv) {
      std::optional<std::vector<std::vector<std::string>>> records = ParseCsv(r.Out);
      ASSERT_TRUE(records.has_value()) << "not CSV whole: ..." << r.Out.substr(r.Out.size() - std::min<std::size_t>(200, r.Out.size()));
      ASSERT_FALSE(records->empty());
      EXPECT_EQ(records->front().front(), "n");
      for (std::size_t i = 1; i < records->size(); ++i) {
        ASSERT_EQ((*records)[i].size(), 8u) << "record " << i;
        EXPECT_EQ((*records)[i][0], std::to_string(i));
      }
      rows = records->size() - 1;
    } else {
      std::optional<std::vector<JsonValue>> records = ParseJsonLines(r.Out);
      ASSERT_TRUE(records.has_value()) << "not JSON Lines whole: ..." << r.Out.substr(r.Out.size() - std::min<std::size_t>(200, r.Out.size()));
      rows = records->size();
    }
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, static_cast<std::size_t>(TotalFiles)) << "the run was stopped before its end";
  }
}

// A shell loop over folders stops with the run on a Ctrl-C: bash, seeing
// its child die of SIGINT, ends by it too (a child that only exits 130 lets
// the loop go on). The signal goes to the whole group, as a terminal's does.
TEST_F(CliStop, InterruptStopsACallingShellLoop)
{
  CliProcess::Setup setup;
  setup.Prefix = {"/bin/bash", "-c", "for pass in 1 2; do \"$0\" \"$@\"; echo \"after $pass\" >&2; done"};
  setup.OwnGroup = true;
  CliProcess process({"-r", Tree(), "-"}, setup);
  process.ReadOutAtLeast(TextHeader("|").size() + 1);
  ASSERT_EQ(::kill(-process.Pid(), SIGINT), 0);
  CliResult r = process.Finish();

  EXPECT_EQ(r.KillSignal, SIGINT) << "exit " << r.ExitCode << ": " << r.Err;
  EXPECT_EQ(r.Err.find("after"), std::string::npos) << r.Err;
  int rows = CheckCompleteList(r.Out, false);
  EXPECT_LT(rows, TotalFiles) << "one run, stopped";
}

TEST_F(CliStop, ProgressIsDrawnOnATerminalAtMostTenTimesASecond)
{
  auto started = std::chrono::steady_clock::now();
  CliProcess process({"-r", Tree(), "-"}, {"", true});
  CliResult r = process.Finish();
  auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(r.ExitCode, 0) << r.Err;

  // "\rfound N" redraws over one line, then the line is blanked and the
  // final count printed once.
  const std::string final = "found " + std::to_string(TotalFiles) + "\n";
  ASSERT_GE(r.Err.size(), final.size());
  EXPECT_EQ(r.Err.substr(r.Err.size() - final.size()), final);
  EXPECT_EQ(r.Err.rfind("\rfound 0", 0), 0u) << "the count is shown from the start";
  std::string redraws = r.Err.substr(0, r.Err.size() - final.size());
  int draws = 0;
  long last = -1;
  for (std::size_t at = 0; (at = redraws.find("\rfound ", at)) != std::string::npos; ++at) {
    ++draws;
    long count = std::stol(redraws.substr(at + 7));
    EXPECT_GT(count, last) << "counts only grow";
    last = count;
  }
  EXPECT_LE(draws, elapsedMs / 100 + 2) << "over " << elapsedMs << " ms";
  EXPECT_EQ(redraws.find('\n'), std::string::npos);
  std::string blank = "\r" + std::string(6 + std::to_string(last).size(), ' ') + "\r";
  EXPECT_EQ(redraws.substr(redraws.size() - blank.size()), blank) << "the progress line is blanked";
}

TEST_F(CliStop, NoProgressWhenQuietRedirectedOrListedOnTheTerminal)
{
  const std::string final = "found " + std::to_string(FilesPerFolder) + "\n";
  struct Case {
    const char* label;
    bool quiet;
    bool errOnTerminal;
    bool outOnTerminal;
    std::string err; // the end of what the terminal or the error pipe got
  } cases[] = {
      {"quiet on a terminal", true, true, false, ""},
      {"quiet into a pipe", true, false, false, ""},
      {"into a pipe: the final count only", false, false, false, final},
      {"the list on the same terminal", false, true, true, "\r\n" + final},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {Tree() + "/d0", "-"};
    if (c.quiet)
      args.insert(args.begin(), "-q");
    CliProcess process(args, {"", c.errOnTerminal, c.outOnTerminal});
    CliResult r = process.Finish();
    EXPECT_EQ(r.ExitCode, 0);
    if (c.outOnTerminal) {
      ASSERT_GE(r.Err.size(), c.err.size());
      EXPECT_EQ(r.Err.substr(r.Err.size() - c.err.size()), c.err);
      EXPECT_EQ(r.Err.find("\rfound"), std::string::npos);
    } else {
      EXPECT_EQ(r.Err, c.err);
    }
  }
}

} // namespace
} // namespace melvanta::test

namespace melvanta::test {
namespace {

// A stop signal at each step of the program's end, after the list is
// closed: each one still ends the program by that signal, however late.
// The paused build stops itself at the step; the signal waits for it there.
TEST(CliStopAtTheEnd, ASignalAtEachStepEndsTheProgramByIt)
{
  TempDir music;
  WriteMp3(music / "a.mp3", Trailer("Song"));
  WriteMp3(music / "b.mp3", std::nullopt);
  struct Case {
    const char* label;
    int step; // an EndStep, or one past the last: in exit(), after main
    int signal;
    std::vector<std::string> options;
  } cases[] = {
      {"the list closed", 0, SIGINT, {}},
      {"the count reported", 1, SIGTERM, {}},
      {"no count, quiet", 1, SIGHUP, {"-q"}},
      {"the failure reported", 2, SIGINT, {}},
      {"the run returned", 3, SIGTERM, {}},
      {"the signals restored", 4, SIGHUP, {}},
      {"in exit, after main", 5, SIGINT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"/usr/bin/env", "MELVANTA_PAUSE_AT=" + std::to_string(c.step), MELVANTA_PAUSED_LIST_PATH};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(music.Path());
    args.push_back("-");
    CliProcess::Setup setup;
    setup.Binary = args[0].c_str();
    CliProcess process(std::vector<std::string>(args.begin() + 1, args.end()), setup);
    ASSERT_TRUE(process.WaitStopped()) << "the program reached the step";
    ASSERT_EQ(::kill(process.Pid(), c.signal), 0);
    ASSERT_EQ(::kill(process.Pid(), SIGCONT), 0);
    CliResult r = process.Finish();
    EXPECT_EQ(r.KillSignal, c.signal) << "exit " << r.ExitCode << ": " << r.Err;
    const std::string end = ".mp3\r\n";
    EXPECT_TRUE(r.Out.find("\r\n2) ") != std::string::npos && r.Out.size() > end.size() &&
                r.Out.substr(r.Out.size() - end.size()) == end)
        << "the list is whole: " << r.Out;
  }
}

} // namespace
} // namespace melvanta::test
