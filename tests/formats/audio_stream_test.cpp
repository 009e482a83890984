// The capped stream the readers read through: every read gives the file's
// bytes (zeros where masked, nothing past the cut), served from the
// windows it holds where it can, so that what a reader reads twice or
// around a window's edge is not read from the file again.
#include "formats/audio_stream.h"
#include "runtime/read_only_file.h"
#include "tests/support/files.h"
#include "tests/support/read_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace melvanta::test {
namespace {

std::string Pattern(std::size_t size)
{
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

TEST(AudioStream, ReadsGiveTheFilesBytesAndReadEachOnce)
{
  if (BytesRead().Value < 0)
    GTEST_SKIP() << "no /proc/self/io";
  TempDir dir;
  const std::string bytes = Pattern(40000);
  WriteFile(dir / "f", bytes);
  struct Step {
    std::int64_t Position;
    std::size_t Length;
    bool Peek;
    long long Read; // from the file for this step
  };
  struct Case {
    const char* What;
    std::vector<Step> Steps;
  };
  const auto head = static_cast<long long>(HeadFirst);
  const auto window = static_cast<long long>(WindowSize);
  const Case cases[] = {
      {"the head, then past it: the rest of its window", {{0, 100, false, head}, {3000, 2000, false, window - head}}},
      {"a read that starts in the head and runs past it: the head's window, then a window after it",
       {{0, 100, false, head}, {1000, 8000, false, window - head + window}, {6000, 4000, false, 0}}},
      {"read again: nothing more", {{20000, 500, false, window}, {20100, 300, false, 0}}},
      {"a header passed over by its bytes alone, kept nowhere",
       {{0, 10, false, head}, {30000, 91, true, 91}, {30000, 27, true, 27}, {1000, 27, true, 0}}},
      {"the end: a small read there fetches the file's last bytes",
       {{39990, 10, false, static_cast<long long>(TailSize)}, {39600, 300, false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ReadOnlyFile file;
    file.Open(dir / "f");
    AudioStream stream(&file, {}, file.Size(), nullptr);
    for (const Step& step : c.Steps) {
      std::string out(step.Length, '\0');
      const ReadCount before = BytesRead();
      const std::size_t got = step.Peek ? stream.Peek(step.Position, out.data(), step.Length)
                                        : stream.ReadAt(step.Position, out.data(), step.Length);
      EXPECT_EQ(ReadSince(before), step.Read) << "at " << step.Position;
      ASSERT_EQ(got, step.Length);
      EXPECT_EQ(out, bytes.substr(static_cast<std::size_t>(step.Position), step.Length));
    }
  }
}

TEST(AudioStream, PeeksKeepTheCutTheMasksAndTheBase)
{
  TempDir dir;
  const std::string bytes = Pattern(60000);
  WriteFile(dir / "f", bytes);
  ReadOnlyFile file;
  file.Open(dir / "f");
  AudioStream stream(&file, {}, file.Size(), nullptr);
  stream.Rebase(1000);
  stream.Mask(20000, 100);
  stream.CutAt(50000);
  std::string out(300, '\0');
  ASSERT_EQ(stream.Peek(19950, out.data(), out.size()), out.size());
  std::string expected = bytes.substr(20950, 300);
  std::fill(expected.begin() + 50, expected.begin() + 150, '\0');
  EXPECT_EQ(out, expected);
  EXPECT_EQ(stream.Peek(49900, out.data(), out.size()), 100u) << "nothing past the cut";
  EXPECT_EQ(stream.Peek(50000, out.data(), out.size()), 0u);
}

} // namespace
} // namespace melvanta::test
