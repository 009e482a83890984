// TextFile's whole records: a write that fails part-way (here cut by a file
// size limit, in a child process) leaves a regular file ending where that
// write began; without whole records every byte that went out stays.
#include "runtime/io_error.h"
#include "runtime/text_file.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

const std::string Record(30, 'r');

// In a child limited to 100-byte files: three records flushed (90 bytes),
// then two more whose flush is cut at the limit. 0 when that flush failed.
int WriteAcrossTheLimit(TextFile& file)
{
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {100, 100};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  for (int i = 0; i < 3; ++i)
    file.Write(Record);
  file.Flush();
  file.Write(Record);
  file.Write(Record);
  try {
    file.Close();
  } catch (const OutputError&) {
    return 0;
  }
  return 1;
}

TEST(WholeRecords, AFailedWriteIsCutBackToItsStart)
{
  TempDir dir;
  const std::string path = dir / "list.csv";
  EXPECT_EQ(RunInChild([&] {
              TextFile file;
              file.Create(path);
              file.KeepWholeRecords();
              return WriteAcrossTheLimit(file);
            }),
            0);
  EXPECT_EQ(std::filesystem::file_size(path), 90u);
}

TEST(WholeRecords, WithoutThemEveryByteStays)
{
  TempDir dir;
  const std::string path = dir / "list.txt";
  EXPECT_EQ(RunInChild([&] {
              TextFile file;
              file.Create(path);
              return WriteAcrossTheLimit(file);
            }),
            0);
  EXPECT_EQ(std::filesystem::file_size(path), 100u);
}

TEST(WholeRecords, AnAppendedFileKeepsWhatItHeld)
{
  TempDir dir;
  const std::string path = dir / "list.jsonl";
  WriteFile(path, std::string(40, 'o'));
  EXPECT_EQ(RunInChild([&] {
              std::signal(SIGXFSZ, SIG_IGN);
              rlimit limit = {100, 100};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
              TextFile file;
              file.AttachDescriptor(fd);
              file.KeepWholeRecords();
              // 40 held and 30 written; the next 60 go past the limit.
              file.Write(Record);
              file.Flush();
              file.Write(Record);
              file.Write(Record);
              int status = 1;
              try {
                file.Close();
              } catch (const OutputError&) {
                status = 0;
              }
              ::close(fd);
              return status;
            }),
            0);
  EXPECT_EQ(ReadFile(path), std::string(40, 'o') + Record);
}

TEST(WholeRecords, AttachingOrCreatingEndsThem)
{
  TempDir dir;
  const std::string path = dir / "list.txt";
  EXPECT_EQ(RunInChild([&] {
              TextFile file;
              file.Create(dir / "first.csv");
              file.KeepWholeRecords();
              file.Create(path);
              return WriteAcrossTheLimit(file);
            }),
            0);
  EXPECT_EQ(std::filesystem::file_size(path), 100u);
}

} // namespace
} // namespace melvanta::test
