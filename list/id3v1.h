#pragma once

#include <optional>
#include <string_view>

namespace melvanta {

constexpr int TrailerSize = 128;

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
