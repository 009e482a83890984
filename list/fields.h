#pragma once

#include "list/audio_info.h"

#include <optional>
#include <string_view>

namespace melvanta {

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
