#include "list/report_page.h"

#include "list/record_writer.h"

namespace melvanta {

namespace {

struct Words {
  std::string_view Key;
  std::string_view English;
  std::string_view Russian;
};

// Every word of the page, in both languages. "{0}" and "{1}" stand for
// numbers the script puts in.
constexpr Words Texts[] = {
    {"title", "Collection report", "Отчёт о коллекции"},
    {"noscript", "This report shows its tables with JavaScript; its data is also in the page's source, in the "
                 "block named catalogue.",
     "Таблицы отчёта показывает JavaScript; данные отчёта есть и в исходном тексте страницы, в блоке catalogue."},
    {"incomplete", "Incomplete: the run was stopped or ended by an error; the report shows the files read before.",
     "Отчёт неполный: работа была остановлена или прервана ошибкой; показаны файлы, прочитанные до этого."},
    {"view_overview", "Overview", "Обзор"},
    {"view_albums", "Albums", "Альбомы"},
    {"view_files", "Files", "Файлы"},
    {"view_problems", "Problems", "Проблемы"},
    {"view_duplicates", "Duplicates", "Дубликаты"},
    {"files", "Files", "Файлы"},
    {"albums", "Albums", "Альбомы"},
    {"artists", "Artists", "Исполнители"},
    {"length", "Play time", "Время звучания"},
    {"size", "Size", "Размер"},
    {"lossless", "Lossless", "Без потерь"},
    {"lossy", "Lossy", "С потерями"},
    {"damaged", "Damaged", "Повреждённые"},
    {"without_tags", "Without tags", "Без тегов"},
    {"chart_formats", "Formats by files", "Форматы по числу файлов"},
    {"chart_format_sizes", "Formats by size", "Форматы по размеру"},
    {"chart_bitrates", "Bitrates, kbit/s", "Битрейты, кбит/с"},
    {"chart_samplerates", "Sample rates, Hz", "Частоты дискретизации, Гц"},
    {"chart_decades", "Years by decade", "Годы по десятилетиям"},
    {"chart_genres", "Most common genres", "Самые частые жанры"},
    {"col_title", "Title", "Название"},
    {"col_artist", "Artist", "Исполнитель"},
    {"col_album", "Album", "Альбом"},
    {"col_albumartist", "Album artist", "Исполнитель альбома"},
    {"col_year", "Year", "Год"},
    {"col_track", "Track", "Трек"},
    {"col_genre", "Genre", "Жанр"},
    {"col_format", "Format", "Формат"},
    {"col_bitrate", "Bitrate", "Битрейт"},
    {"col_length", "Length", "Длительность"},
    {"col_size", "Size", "Размер"},
    {"col_path", "Path", "Путь"},
    {"search", "Search titles, artists, albums, paths", "Поиск по названиям, исполнителям, альбомам, путям"},
    {"shown", "{0} of {1} files", "{0} из {1} файлов"},
    {"tracks", "{0} of {1} tracks", "треков: {0} из {1}"},
    {"tracks_unknown", "{0} tracks", "треков: {0}"},
    {"cover", "cover", "обложка"},
    {"no_cover", "no cover", "нет обложки"},
    {"missing", "Missing tracks: {0}", "Нет треков: {0}"},
    {"disagrees", "Its tracks disagree on album artist, year or genre",
     "Треки расходятся в исполнителе альбома, годе или жанре"},
    {"unknown_artist", "Unknown artist", "Неизвестный исполнитель"},
    {"problem_damaged", "Damaged files", "Повреждённые файлы"},
    {"problem_no_tags", "Files without tags", "Файлы без тегов"},
    {"problem_id3v1_only", "ID3v1 only", "Только ID3v1"},
    {"problem_no_title", "No title", "Нет названия"},
    {"problem_no_artist", "No artist", "Нет исполнителя"},
    {"problem_no_album", "No album", "Нет альбома"},
    {"problem_no_cover", "No cover", "Нет обложки"},
    {"problem_low_bitrate", "Lossy under 128 kbit/s", "С потерями, ниже 128 кбит/с"},
    {"problem_not_utf8_name", "Names that are not UTF-8", "Имена не в UTF-8"},
    {"problem_misdecoded", "Texts that look mis-decoded", "Тексты, похожие на неверно раскодированные"},
    {"problem_album_disagrees", "Albums whose tracks disagree", "Альбомы, треки которых расходятся"},
    {"problem_incomplete_album", "Incomplete albums", "Неполные альбомы"},
    {"dup_same_recording", "The same recording", "Одна и та же запись"},
    {"dup_exact_copy", "Exact copies", "Точные копии"},
    {"none", "None found.", "Не найдено."},
    {"groups", "{0} groups", "групп: {0}"},
    {"unknown", "unknown", "неизвестно"},
};

const Words& Word(std::string_view key) noexcept
{
  for (const Words& words : Texts)
    if (words.Key == key)
      return words;
  return Texts[0];
}

std::string_view In(const Words& words, ReportLanguage language) noexcept
{
  return language == ReportLanguage::Russian ? words.Russian : words.English;
}

} // namespace

std::string_view ReportTitle(ReportLanguage language) noexcept { return In(Word("title"), language); }

std::string_view ReportNoScript(ReportLanguage language) noexcept { return In(Word("noscript"), language); }

void AppendReportTexts(std::string& out, ReportLanguage language)
{
  out += '{';
  for (const Words& words : Texts) {
    if (out.back() != '{')
      out += ',';
    AppendJsonString(out, words.Key);
    out += ':';
    AppendJsonString(out, In(words, language));
  }
  out += '}';
}

} // namespace melvanta
