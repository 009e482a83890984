#include "list/fields.h"

namespace melvanta {

namespace {

struct FieldTexts {
  std::string_view Name;
  std::string_view Title;
};

// In the order of Field.
constexpr FieldTexts AllFieldTexts[FieldCount] = {
    {"n", ColumnTitles[0]},
    {"name", ColumnTitles[1]},
    {"path", ColumnTitles[2]},
    {"title", ColumnTitles[3]},
    {"artist", ColumnTitles[4]},
    {"album", ColumnTitles[5]},
    {"year", ColumnTitles[6]},
    {"comment", ColumnTitles[7]},
    {"track", "Трек"},
    {"tracktotal", "Всего треков"},
    {"disc", "Диск"},
    {"disctotal", "Всего дисков"},
    {"albumartist", "Исполнитель альбома"},
    {"genre", "Жанр"},
    {"composer", "Композитор"},
    {"length", "Длительность"},
    {"bitrate", "Битрейт"},
    {"bitrate_mode", "Режим битрейта"},
    {"samplerate", "Частота дискретизации"},
    {"channels", "Каналы"},
    {"format", "Формат"},
    {"size", "Размер"},
    {"mtime", "Изменён"},
    {"cover", "Обложка"},
    {"tags", "Теги"},
    {"duration", "Продолжительность"},
    {"damage", "Повреждения"},
};

} // namespace

// Indexes without a range check, so the field's value must be below FieldCount.
std::string_view FieldName(Field field) noexcept { return AllFieldTexts[static_cast<std::size_t>(field)].Name; }

std::optional<Field> FieldByName(std::string_view name) noexcept
{
  // The match is exact, case included: "year" stops at row 6 and gives the Field of value 6,
  // "Year" gives nothing.
  for (std::size_t i = 0; i < FieldCount; ++i)
    if (AllFieldTexts[i].Name == name)
      return static_cast<Field>(i);
  return std::nullopt;
}

std::string_view FieldTitle(Field field) noexcept { return AllFieldTexts[static_cast<std::size_t>(field)].Title; }

} // namespace melvanta
