#include "list/tag_values.h"

#include "runtime/text_encoding.h"

#include <iterator>

namespace melvanta {

namespace {

// The ID3v1 genres with the extensions of later players, as TagLib names them.
constexpr std::string_view Names[] = {
  "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
  "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
  "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz-Funk", "Fusion",
  "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
  "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
  "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
  "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
  "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
  "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk Rock",
  "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass", "Avant-garde",
  "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
  "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
  "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
  "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A Cappella", "Euro-House",
  "Dancehall", "Goa", "Drum & Bass", "Club-House", "Hardcore Techno", "Terror", "Indie", "Britpop", "Worldbeat",
  "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
  "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "Jpop", "Synthpop",
  "Abstract", "Art Rock", "Baroque", "Bhangra", "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM",
  "Eclectic", "Electro", "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient",
  "Industro-Goth", "Jam Band", "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz",
  "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock", "Trop Rock", "World Music", "Neoclassical",
  "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock", "G-Funk", "Dubstep",
  "Garage Rock", "Psybient",
};

bool AllDigits(std::string_view text) noexcept
{
  if (text.empty() || text.size() > 3)
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

int GenreNumber(std::string_view digits) noexcept
{
  int number = 0;
  for (char c : digits)
    number = number * 10 + (c - '0');
  return number;
}

// One side of "3/12": blanks, then up to nine digits.
std::int32_t LeadingNumber(std::string_view text) noexcept
{
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  const std::size_t start = i;
  std::int32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (i - start == 9)
      return -1;
    value = value * 10 + (text[i] - '0');
  }
  return i > start ? value : -1;
}

} // namespace

NumberPair SplitNumber(std::string_view text) noexcept
{
  const std::size_t slash = text.find('/');
  NumberPair pair;
  pair.Number = LeadingNumber(text.substr(0, slash));
  if (slash != std::string_view::npos)
    pair.Total = LeadingNumber(text.substr(slash + 1));
  return pair;
}

std::int32_t TagNumber(std::string_view text) noexcept { return SplitNumber(text).Number; }

std::string_view Id3v1GenreName(int number) noexcept
{
  if (number < 0 || static_cast<std::size_t>(number) >= std::size(Names))
    return {};
  return Names[number];
}

std::string_view ResolveGenre(std::string_view text) noexcept
{
  // "(17)", "(17)Rock" (the refinement after it wins) and "17".
  if (text.size() > 2 && text.front() == '(') {
    std::size_t close = text.find(')');
    if (close != std::string_view::npos && AllDigits(text.substr(1, close - 1))) {
      if (close + 1 < text.size())
        return text.substr(close + 1);
      std::string_view name = Id3v1GenreName(GenreNumber(text.substr(1, close - 1)));
      return name.empty() ? text : name;
    }
  }
  if (AllDigits(text)) {
    std::string_view name = Id3v1GenreName(GenreNumber(text));
    return name.empty() ? text : name;
  }
  return text;
}

void AppendV1Text(std::string& out, std::string_view bytes, ListEncoding encoding, V1Charset charset)
{
  if (charset == V1Charset::Auto) {
    if (encoding == ListEncoding::Utf8)
      AppendUtf8FromGuessed(out, bytes);
    else
      AppendCp1251FromGuessed(out, bytes);
  } else if (encoding == ListEncoding::Utf8) {
    if (charset == V1Charset::Latin1)
      AppendUtf8FromLatin1(out, bytes);
    else
      AppendUtf8FromCp1251(out, bytes);
  } else if (charset == V1Charset::Latin1) {
    AppendCp1251FromLatin1(out, bytes);
  } else {
    out.append(bytes);
  }
}

std::int32_t V1Track(const char (&trailer)[TrailerSize]) noexcept
{
  if (trailer[125] != 0 || trailer[126] == 0)
    return -1;
  return static_cast<unsigned char>(trailer[126]);
}

std::string_view V1Genre(const char (&trailer)[TrailerSize]) noexcept
{
  return Id3v1GenreName(static_cast<unsigned char>(trailer[127]));
}

std::string_view Id3v2Name(int majorVersion) noexcept
{
  switch (majorVersion) {
  case 2: return "ID3v2.2";
  case 3: return "ID3v2.3";
  case 4: return "ID3v2.4";
  default: return {};
  }
}

std::string_view FirstText(std::string_view first, bool hasFirst, std::string_view second, bool hasSecond) noexcept
{
  if (hasFirst && !first.empty())
    return first;
  return hasSecond ? second : std::string_view();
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

Texts TextsOf(const TagTexts& read)
{
  Texts t;
  t.Title = read.Title;
  t.Artist = read.Artist;
  t.Album = read.Album;
  t.Date = read.Year;
  t.Comment = read.Comment;
  t.AlbumArtist = read.AlbumArtist;
  t.Genre = read.Genre;
  t.Composer = read.Composer;
  return t;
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
  NumberPair track;
  NumberPair disc;
  if (info.Track < 0 && !texts.Track.empty())
    track = SplitNumber(texts.Track);
  if (info.Disc < 0 && !texts.Disc.empty())
    disc = SplitNumber(texts.Disc);
  Fill(info.Track, track.Number);
  Fill(info.Disc, disc.Number);
  Fill(info.TrackTotal, !texts.TrackTotal.empty() ? TagNumber(texts.TrackTotal) : track.Total);
  Fill(info.DiscTotal, !texts.DiscTotal.empty() ? TagNumber(texts.DiscTotal) : disc.Total);
}

void AddTagName(AudioInfo& info, std::string_view name)
{
  if (info.TagCount < std::size(info.TagNames))
    info.TagNames[info.TagCount++] = name;
}

} // namespace melvanta
