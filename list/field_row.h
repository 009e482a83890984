#pragma once

#include "list/fields.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace melvanta {

/// One value of a row.
struct FieldValue {
  enum class Type : std::uint8_t {
    None,    ///< the file gives no value: null, or an empty cell
    Text,    ///< `Text`, in the list's encoding
    Number,  ///< `Number`, an integer
    Seconds, ///< `Number` milliseconds, written as seconds with 3 decimals
    Clock,   ///< `Number` milliseconds, written to the nearest second as m:ss or h:mm:ss
    Time,    ///< `Number` seconds since 1970, written as ISO 8601 UTC
    Bool,    ///< `Number` 0 or 1
    Tags,    ///< the row's Tags
  };
  Type Kind = Type::None;
  std::string_view Text;
  std::int64_t Number = 0;
};

/// One file's row, indexed by Field: the one shape a file's fields take
/// from its fetched outcome to every writer, the sorter and the gatherer.
/// Texts are views, in the list's encoding, into buffers the row's maker
/// keeps until the row is written.
struct FieldRow {
  FieldValue Values[FieldCount];
  /// false when the length is an estimate.
  bool LengthExact = true;
  /// The tags found and read, most preferred first ("ID3v2.4", "ID3v1").
  std::string_view Tags[3];
  std::size_t TagCount = 0;
  /// The file's full path as the file system has it, when the bytes of its
  /// name or path are not valid UTF-8 and the list is JSON Lines; else empty.
  std::string_view PathBytes;

  const FieldValue& operator[](Field field) const noexcept { return Values[static_cast<std::size_t>(field)]; }
  FieldValue& operator[](Field field) noexcept { return Values[static_cast<std::size_t>(field)]; }

  /// No value in any field, no tags, no path bytes.
  void Clear() noexcept
  {
    for (FieldValue& value : Values)
      value = FieldValue{};
    LengthExact = true;
    TagCount = 0;
    PathBytes = {};
  }
  /// A text; an empty one is no value, but for a name or path, which
  /// always has one.
  void SetText(Field field, std::string_view text) noexcept
  {
    const bool value = !text.empty() || field == Field::Name || field == Field::Path;
    (*this)[field] = {value ? FieldValue::Type::Text : FieldValue::Type::None, text, 0};
  }
  /// A number; a negative one is no value.
  void SetNumber(Field field, std::int64_t number, FieldValue::Type type = FieldValue::Type::Number) noexcept
  {
    (*this)[field] = {number >= 0 ? type : FieldValue::Type::None, {}, number};
  }
  void SetBool(Field field, bool yes) noexcept { (*this)[field] = {FieldValue::Type::Bool, {}, yes ? 1 : 0}; }
  /// One more tag read, after those already added; the tags field has a
  /// value (an empty list) from the first call to SetTags on.
  void AddTag(std::string_view name) noexcept
  {
    if (TagCount < std::size(Tags))
      Tags[TagCount++] = name;
  }
  void SetTags() noexcept { (*this)[Field::Tags].Kind = FieldValue::Type::Tags; }
};

/// The default columns as a text or HTML list writes them for `row`: the
/// window's short row (number, name, path) when its file has no tag, else
/// all eight.
inline std::span<const Field> DefaultColumnsOf(const FieldRow& row) noexcept
{
  return row.TagCount > 0 ? std::span<const Field>(DefaultColumns)
                          : std::span<const Field>(DefaultColumns).first(ShortRowColumns);
}

} // namespace melvanta
