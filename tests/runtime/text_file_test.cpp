#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace melvanta
