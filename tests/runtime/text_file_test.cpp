#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace melvanta {
namespace {

using test::ReadFile;
using test::TempDir;

int CodeOf(const std::function<void()>& action)
{
  try {
    action();
  } catch (const IoError& e) {
    return e.Code();
  }
  return 0;
}

TEST(TextFile, WritesBytesAsHeldWithCrLfAndTruncates)
{
  TempDir dir;
  test::WriteFile(dir / "out.txt", "old content that is longer");
  TextFile file;
  file.Create(dir / "out.txt");
  file.Write(std::string_view("a\xFF\x00z", 4));
  file.WriteLineEnd();
  // Larger than the buffer: goes through in one piece, order kept.
  std::string big(TextFile::BufferSize * 2 + 17, 'x');
  file.Write('[');
  file.Write(big);
  file.Write(']');
  file.Close();
  EXPECT_EQ(ReadFile(dir / "out.txt"), std::string("a\xFF\x00z\r\n", 6) + "[" + big + "]");
}

TEST(TextFile, CreateFailuresCarryTheListFileCodes)
{
  TempDir dir;
  test::MakeDir(dir / "folder");
  test::WriteFile(dir / "plain", "");
  struct Case {
    const char* label;
    std::string path;
    int code;
  } cases[] = {
      {"missing folder", dir / "missing/list.txt", 3},
      {"name of an existing folder", dir / "folder", 5},
      {"a file used as a folder", dir / "plain/list.txt", 3},
      {"name too long", dir / std::string(300, 'n'), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextFile file;
    EXPECT_EQ(CodeOf([&] { file.Create(c.path); }), c.code);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(IoErrorText(3), "Invalid filename");
  EXPECT_EQ(IoErrorText(5), "File access denied");
  EXPECT_EQ(IoErrorText(101), "Disk full");
  EXPECT_EQ(IoErrorText(77), "I/O error 77");
}

TEST(TextFile, DiskFullIsReportedAtTheCloseAndTheFileIsReleased)
{
  TempDir dir;
  test::MakeLink("/dev/full", dir / "full.txt");
  TextFile file;
  file.Create(dir / "full.txt");
  file.Write(std::string_view("row"));
  EXPECT_EQ(CodeOf([&] { file.Close(); }), 101);
  EXPECT_FALSE(file.IsOpen());
  // A second close has nothing left to report.
  EXPECT_EQ(CodeOf([&] { file.Close(); }), 0);
}

TEST(TextFile, DiskFullIsReportedAtTheWriteThatOverflowsTheBuffer)
{
  TempDir dir;
  test::MakeLink("/dev/full", dir / "full.txt");
  TextFile file;
  file.Create(dir / "full.txt");
  std::string chunk(1000, 'r');
  int code = CodeOf([&] {
    for (int i = 0; i < 200; ++i)
      file.Write(chunk);
  });
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(CodeOf([&] { file.Close(); }), 0);
}

// An output nobody takes (a pipe nobody reads, a FIFO nobody opens), and a
// signal every 20 ms that does not restart calls: each interruption asks the
// check, which says go on twice and give up the third time.
TEST(TextFile, ACallCutShortBySignalsIsRetriedUntilTheCheckGivesItUp)
{
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  struct Case {
    const char* label;
    bool fifo;
  } cases[] = {
      {"a write to a full pipe", false},
      {"the create of a FIFO", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // In a child: the signal handling is the process's.
    int result = test::RunInChild([&] {
      static int asked = 0;
      struct sigaction tick = {};
      tick.sa_handler = [](int) {};
      sigemptyset(&tick.sa_mask);
      ::sigaction(SIGALRM, &tick, nullptr);
      itimerval every = {{0, 20000}, {0, 20000}};
      ::setitimer(ITIMER_REAL, &every, nullptr);
      int pipeFds[2];
      if (::pipe(pipeFds) != 0)
        return 10;
      TextFile file;
      file.SetInterruptCheck([] { return ++asked == 3; });
      try {
        if (c.fifo) {
          file.Create(dir / "fifo.txt");
        } else {
          file.AttachDescriptor(pipeFds[1]);
          file.Write(std::string(1 << 20, 'x'));
        }
      } catch (const OutputError& error) {
        return error.Errno() == EINTR && asked == 3 && file.IsOpen() != c.fifo ? 0 : 11;
      }
      return 12;
    });
    EXPECT_EQ(result, 0);
  }
}

} // namespace
} // namespace melvanta
