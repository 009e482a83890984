#include "formats/id3v1.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace melvanta {
namespace {

// The fields are views into the trailer, so it outlives the call.
char trailer[TrailerSize];

std::optional<TagFields> Read(const std::string& bytes)
{
  std::memcpy(trailer, bytes.data(), TrailerSize);
  return ReadTagFields(trailer);
}

TEST(Id3v1, IdentifierMustBeExactlyTag)
{
  struct Case {
    const char* label;
    std::string identifier;
    bool tag;
  } cases[] = {
      {"upper case", "TAG", true},
      {"lower case", "tag", false},
      {"mixed case", "Tag", false},
      {"zero inside", std::string("TA\0", 3), false},
      {"ape footer start", "APE", false},
      {"all 0xFF", "\xFF\xFF\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = test::Trailer("t");
    bytes.replace(0, 3, c.identifier);
    EXPECT_EQ(Read(bytes).has_value(), c.tag);
  }
}

TEST(Id3v1, FieldsEndAtTheirFirstZeroByte)
{
  std::string full30 = "123456789012345678901234567890";
  std::string bytes = test::Trailer(full30, "Padded    ", "\xC0\xEB\xFC\xE1\xEE\xEC", "", "");
  // A tracked comment: zero at byte 29, track number at byte 30.
  bytes.replace(97, 30, std::string("Comment") + std::string(21, '\0') + std::string("\0\x07", 2));
  // Without any zero the year runs to its full four bytes and the title
  // does not run on into the artist.
  auto tag = Read(bytes);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->Title, full30);
  EXPECT_EQ(tag->Artist, "Padded    ");
  EXPECT_EQ(tag->Album, "\xC0\xEB\xFC\xE1\xEE\xEC");
  EXPECT_EQ(tag->Year, "");
  EXPECT_EQ(tag->Comment, "Comment");

  bytes.replace(TrailerLayout::Year.Offset, 4, "2004");
  bytes.replace(TrailerLayout::Comment.Offset, 30, std::string(30, 'c'));
  tag = Read(bytes);
  EXPECT_EQ(tag->Year, "2004");
  EXPECT_EQ(tag->Comment, std::string(30, 'c')) << "the genre byte is not part of the comment";
}

} // namespace
} // namespace melvanta
