#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

// The wait is asked before each write to a pipe, and before each new try
// at a FIFO that has no reader yet. This one goes on while the pipe is
// ready and gives it up at once when it is not; it lets a FIFO be tried
// three times.
class GivingUpWait : public OutputWait {
public:
  bool WaitWritable(int fd) override
  {
    pollfd ready = {fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) > 0;
  }
  bool WaitAWhile() override { return ++Asked < 3; }
  int Asked = 0;
};

TEST(TextFile, AnOutputTheWaitGivesUpThrowsInterrupted)
{
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  GivingUpWait wait;
  TextFile fifo;
  fifo.SetOutputWait(&wait);
  try {
    fifo.Create(dir / "fifo.txt");
    ADD_FAILURE() << "a FIFO nobody opens was created";
  } catch (const OutputError& error) {
    EXPECT_EQ(error.Errno(), EINTR);
  }
  EXPECT_EQ(wait.Asked, 3);
  EXPECT_FALSE(fifo.IsOpen());

  // A reader that comes while the create waits: the FIFO opens.
  int reader = ::open((dir / "fifo.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  GivingUpWait patient;
  fifo.SetOutputWait(&patient);
  fifo.Create(dir / "fifo.txt");
  EXPECT_TRUE(fifo.IsOpen());
  fifo.Write(std::string_view("x"));
  fifo.Close();
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 1);
  ::close(reader);
}

// A pipe nobody reads: the records of sizes up to PIPE_BUF and beyond are
// handed over in writes of whole records, so the pipe holds whole records
// when the wait gives up, whatever its size.
TEST(TextFile, AGivenUpPipeHoldsWholeRecords)
{
  for (std::size_t recordSize : {std::size_t{97}, std::size_t{1000}, std::size_t{PIPE_BUF}}) {
    SCOPED_TRACE(recordSize);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    GivingUpWait wait;
    TextFile file;
    file.SetOutputWait(&wait);
    file.AttachDescriptor(pipeFds[1]);
    file.KeepWholeRecords();
    std::string record(recordSize - 1, 'r');
    record += '\n';
    try {
      for (int i = 0; i < 1000; ++i)
        file.Write(record);
      file.Flush();
      ADD_FAILURE() << "a pipe nobody reads took a megabyte";
    } catch (const OutputError& error) {
      EXPECT_EQ(error.Errno(), EINTR);
    }
    EXPECT_TRUE(file.IsOpen()) << "the caller's descriptor stays";
    file.Abandon();
    ::close(pipeFds[1]);
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    EXPECT_GT(got.size(), 0u);
    EXPECT_EQ(got.size() % recordSize, 0u) << "the pipe ends in a whole record";
  }
}

} // namespace
} // namespace melvanta
