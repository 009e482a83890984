#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace melvanta {

/// The columns a row can have, as --fields names them (FieldName).
enum class Field : std::uint8_t {
  N,
  Name,
  Path,
  Title,
  Artist,
  Album,
  Year,
  Comment,
  Track,
  TrackTotal,
  Disc,
  DiscTotal,
  AlbumArtist,
  Genre,
  Composer,
  Length,
  Bitrate,
  BitrateMode,
  SampleRate,
  Channels,
  Format,
  Size,
  Mtime,
  Cover,
  Tags,
  Duration, ///< the length as m:ss or h:mm:ss
  Damage,   ///< what a reader saw wrong with the file, without decoding it
  Count_
};

inline constexpr std::size_t FieldCount = static_cast<std::size_t>(Field::Count_);

/// One field of --sort: its values in ascending order, or descending.
struct SortField {
  Field Key = Field::N;
  bool Descending = false;
  bool operator==(const SortField&) const = default;
};

/// A set of fields, one bit each.
class FieldSet {
public:
  constexpr FieldSet() = default;
  constexpr void Add(Field field) noexcept { bits_ |= Bit(field); }
  constexpr bool Has(Field field) const noexcept { return (bits_ & Bit(field)) != 0; }
  /// Whether any of `fields` is in the set.
  constexpr bool HasAny(FieldSet fields) const noexcept { return (bits_ & fields.bits_) != 0; }
  constexpr bool Empty() const noexcept { return bits_ == 0; }
  constexpr bool operator==(const FieldSet&) const = default;

private:
  static constexpr std::uint32_t Bit(Field field) noexcept { return std::uint32_t{1} << static_cast<unsigned>(field); }
  std::uint32_t bits_ = 0;
};

/// The fields read from a stream's headers rather than its tags.
constexpr FieldSet StreamFields() noexcept
{
  FieldSet set;
  for (Field field : {Field::Length, Field::Bitrate, Field::BitrateMode, Field::SampleRate, Field::Channels,
                      Field::Duration, Field::Damage})
    set.Add(field);
  return set;
}

/// The window's column titles, in UTF-8: those of the default columns.
inline constexpr std::string_view ColumnTitles[8] = {"Номер",       "Имя файла", "Полное имя", "Название песни",
                                                     "Исполнитель", "Альбом",    "Год",        "Коментерий"};

/// The default columns: the window's eight, and those of a text, HTML or
/// CSV list without --fields.
inline constexpr Field DefaultColumns[] = {Field::N,      Field::Name, Field::Path, Field::Title,
                                           Field::Artist, Field::Album, Field::Year, Field::Comment};
/// A JSON Lines record's default fields: the default columns and the tags read.
inline constexpr Field DefaultRecordFields[] = {Field::N,     Field::Name, Field::Path,    Field::Title, Field::Artist,
                                                Field::Album, Field::Year, Field::Comment, Field::Tags};
/// The default columns a text or HTML row keeps when its file has no tag:
/// the window's short row, number, name and path.
inline constexpr std::size_t ShortRowColumns = 3;

/// The name of `field` as --fields, the CSV header and the JSON keys spell
/// it: "n", "albumartist", "bitrate_mode"...
std::string_view FieldName(Field field) noexcept;

/// The field of a --fields name spelled exactly; nothing for any other.
std::optional<Field> FieldByName(std::string_view name) noexcept;

/// The Russian column title of `field` in text and HTML lists, in UTF-8;
/// the eight of the window's list are its ColumnTitles.
std::string_view FieldTitle(Field field) noexcept;

/// How a text or HTML list writes a boolean cell, in UTF-8.
inline constexpr std::string_view YesText = "да";
inline constexpr std::string_view NoText = "нет";

} // namespace melvanta
