#include "formats/id3v1.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace melvanta::test {
namespace {

// `bytes` written after a hole of `hole` bytes (a sparse file).
void WriteSparse(const std::string& path, std::uint64_t hole, const std::string& bytes)
{
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length to `hole` without writing data, so the file ends up `hole` plus `bytes.size()`
  // long.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(hole)), 0) << "sparse files of this size are needed";
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(hole)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string Bytes(std::size_t count, char value) { return std::string(count, value); }

// "TAG" and 125 bytes that run through 1 to 125: no zero anywhere, and CR,
// LF, tab, '|', '"', '&', '<' and '>' inside the fields.
std::string TagWithoutZero()
{
  std::string t = "TAG";
  // Stopping at 125 makes the text 3 + 125 = 128 bytes, a whole trailer, and keeps each value
  // within a signed char.
  for (int i = 1; i <= 125; ++i)
    t += static_cast<char>(i);
  return t;
}

// Offsets count from the start of `s`, so `s` must begin at the trailer's "TAG".
std::string Slice(const std::string& s, TrailerField field)
{
  return s.substr(static_cast<std::size_t>(field.Offset), static_cast<std::size_t>(field.Length));
}

TEST(HostileTrailer, WhatTheLastBytesOfAFileGive)
{
  const std::string noZero = TagWithoutZero();
  const std::string apeFooter = "APETAGEX" + Bytes(24, '\x01');
  struct Case {
    const char* label;
    std::uint64_t hole; // bytes of zeros in front, as a hole
    std::string bytes;
    std::optional<std::vector<std::string>> tag;
  } cases[] = {
      {"1 byte", 0, "T", std::nullopt},
      {"128 bytes of 0xFF", 0, Bytes(128, '\xFF'), std::nullopt},
      {"TAG then 0xFF to the end", 0, Bytes(50, 'a') + "TAG" + Bytes(125, '\xFF'),
       std::vector<std::string>{Bytes(30, '\xFF'), Bytes(30, '\xFF'), Bytes(30, '\xFF'), Bytes(4, '\xFF'),
                                Bytes(30, '\xFF')}},
      {"TAG and fields without a zero byte", 0, noZero,
       std::vector<std::string>{Slice(noZero, TrailerLayout::Title), Slice(noZero, TrailerLayout::Artist),
                                Slice(noZero, TrailerLayout::Album), Slice(noZero, TrailerLayout::Year),
                                Slice(noZero, TrailerLayout::Comment)}},
      {"APETAGEX where the trailer would be", 0, Bytes(300, 'a') + "APETAGEX" + Bytes(120, '\x02'), std::nullopt},
      {"TAG one byte before the trailer's place", 0, Bytes(10, 'a') + Trailer("Early") + "z", std::nullopt},
      {"TAG one byte after the trailer's place", 0, Bytes(10, 'a') + Trailer("Late").substr(0, 127), std::nullopt},
      {"an APE footer before the trailer", 0, Bytes(10, 'a') + apeFooter + Trailer("After APE", "", "", "2001"),
       std::vector<std::string>{"After APE", "", "", "2001", ""}},
      {"two trailers: the last one counts", 0, Trailer("Old", "Old") + Trailer("New", "", "Album"),
       std::vector<std::string>{"New", "", "Album", "", ""}},
      {"a trailer past 4 GiB in a sparse file", (std::uint64_t{5} << 30) + 1, Trailer("Far", "Away"),
       std::vector<std::string>{"Far", "Away", "", "", ""}},
  };
  FakeHost host;
  TempDir out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir music;
    WriteSparse(music / "f.mp3", c.hole, c.bytes);
    for (bool html : {false, true}) {
      SCOPED_TRACE(html ? "html" : "text");
      EXPECT_EQ(RunList(out / "list", music.Path(), html),
                ListBytes(html, {Row{"f.mp3", music / "f.mp3", c.tag}}));
    }
  }
}

} // namespace
} // namespace melvanta::test
