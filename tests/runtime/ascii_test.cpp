// ASCII case folding of extensions, masks and option words, and the
// buffers kept from file to file.
#include "runtime/ascii.h"
#include "runtime/kept_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace melvanta::test {
namespace {

TEST(Ascii, OnlyAsciiLettersFold)
{
  struct Case {
    std::string_view text;
    std::string_view lower;
    bool equal;
  } const cases[] = {
      {"MP3", "mp3", true},
      {"Mp3", "mp3", true},
      {"mp3", "mp3", true},
      {"mp", "mp3", false},   // shorter
      {"mp33", "mp3", false}, // longer
      {"\xC0", "\xE0", false}, // Windows-1251 А and а: not ASCII, not folded
      {"\xE0", "\xE0", true},
      {"[", "{", false},       // 'Z' + 1 and 'z' + 1 are no letters
      {"@", "`", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(EqualsLowerAscii(c.text, c.lower), c.equal);
    EXPECT_EQ(EndsWithLowerAscii(std::string("song.") += c.text, std::string(".") += c.lower), c.equal);
  }
  EXPECT_TRUE(EndsWithLowerAscii("SONG.MP3", ".mp3"));
  EXPECT_FALSE(EndsWithLowerAscii("mp3", ".mp3"));
  EXPECT_FALSE(EndsWithLowerAscii("song.mp3.bak", ".mp3"));
}

TEST(KeptBuffer, RoomIsKeptUnlessOneFileGrewItPastTheLimit)
{
  std::string small(1000, 'x');
  const std::size_t room = small.capacity();
  ClearKeepingRoom(small);
  EXPECT_TRUE(small.empty());
  EXPECT_EQ(small.capacity(), room);

  std::string large(KeptBufferLimit + 1, 'x');
  ClearKeepingRoom(large);
  EXPECT_TRUE(large.empty());
  EXPECT_LE(large.capacity(), KeptBufferLimit);
}

} // namespace
} // namespace melvanta::test
