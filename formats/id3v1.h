#pragma once

#include <optional>
#include <string_view>

namespace melvanta {

constexpr int TrailerSize = 128;

/// Where each field of the trailer starts, counted from its first byte, and
/// how long it is. The genre byte at 127 is no text: the genre field names it (Id3v1GenreName).
struct TrailerField {
  int Offset;
  int Length;
};
namespace TrailerLayout {
constexpr TrailerField Identifier{0, 3};
constexpr TrailerField Title{3, 30};
constexpr TrailerField Artist{33, 30};
constexpr TrailerField Album{63, 30};
constexpr TrailerField Year{93, 4};
constexpr TrailerField Comment{97, 30};
/// The five texts in the order a row shows them.
constexpr TrailerField Texts[] = {Title, Artist, Album, Year, Comment};
} // namespace TrailerLayout

/// The five texts of an ID3v1 trailer, each up to its field's first zero
/// byte, bytes unchanged. Views into the trailer they were read from.
struct TagFields {
  std::string_view Title;
  std::string_view Artist;
  std::string_view Album;
  std::string_view Year;
  std::string_view Comment;
};

/// The fields of `trailer` (the last 128 bytes of a file), or nothing when
/// it does not start with "TAG". No trailer is an ordinary result.
std::optional<TagFields> ReadTagFields(const char (&trailer)[TrailerSize]);

} // namespace melvanta
