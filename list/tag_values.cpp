#include "list/tag_values.h"

#include "list/genres.h"

#include <iterator>

namespace melvanta {

std::int32_t TagNumber(std::string_view text, std::int32_t* total)
{
  auto digits = [](std::string_view part) -> std::int32_t {
    std::size_t i = 0;
    while (i < part.size() && part[i] == ' ')
      ++i;
    std::int64_t value = -1;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9' && value < 100000000; ++i)
      value = (value < 0 ? 0 : value * 10) + (part[i] - '0');
    return static_cast<std::int32_t>(value);
  };
  const std::size_t slash = text.find('/');
  if (total != nullptr && slash != std::string_view::npos && *total < 0)
    *total = digits(text.substr(slash + 1));
  return digits(text.substr(0, slash));
}

void Fill(std::string& field, const std::string& text)
{
  if (field.empty())
    field = text;
}

void Fill(std::int32_t& field, std::int32_t value)
{
  if (field < 0)
    field = value;
}

void Apply(const Texts& texts, AudioInfo& info)
{
  Fill(info.Title, texts.Title);
  Fill(info.Artist, texts.Artist);
  Fill(info.Album, texts.Album);
  if (info.Year.empty()) {
    // The first four characters of the date.
    std::size_t end = 0;
    for (int count = 0; end < texts.Date.size() && count < 4; ++count)
      do
        ++end;
      while (end < texts.Date.size() && (static_cast<unsigned char>(texts.Date[end]) & 0xC0) == 0x80);
    info.Year = texts.Date.substr(0, end);
  }
  Fill(info.Comment, texts.Comment);
  Fill(info.AlbumArtist, texts.AlbumArtist);
  if (info.Genre.empty())
    info.Genre = std::string(ResolveGenre(texts.Genre));
  Fill(info.Composer, texts.Composer);
  std::int32_t trackTotal = -1;
  std::int32_t discTotal = -1;
  if (info.Track < 0 && !texts.Track.empty())
    info.Track = TagNumber(texts.Track, &trackTotal);
  if (info.Disc < 0 && !texts.Disc.empty())
    info.Disc = TagNumber(texts.Disc, &discTotal);
  Fill(info.TrackTotal, !texts.TrackTotal.empty() ? TagNumber(texts.TrackTotal) : trackTotal);
  Fill(info.DiscTotal, !texts.DiscTotal.empty() ? TagNumber(texts.DiscTotal) : discTotal);
}

void AddTagName(AudioInfo& info, std::string_view name)
{
  if (info.TagCount < std::size(info.TagNames))
    info.TagNames[info.TagCount++] = name;
}

} // namespace melvanta
