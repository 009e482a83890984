/*
 * Turns the numeric genres of ID3 tags into names through a fixed table indexed by genre number.
 * ResolveGenre takes a text apart, lets AllDigits decide whether a piece is a number, converts it
 * with Number and looks it up with Id3v1GenreName. Nothing is allocated or copied: a result points
 * either into the caller's text or into the table, so it must not outlive the text it came from.
 */
#include "list/genres.h"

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

// The limit of three characters keeps Number at 999 or below, so its int cannot overflow. Leading
// zeros pass: "007" is genre 7, "Hip-Hop".
bool AllDigits(std::string_view text) noexcept
{
  if (text.empty() || text.size() > 3)
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// Checks nothing itself: callers pass only what AllDigits accepted. For "17" the value goes 0, 1,
// 17.
int Number(std::string_view digits) noexcept
{
  int number = 0;
  for (char c : digits)
    number = number * 10 + (c - '0');
  return number;
}

} // namespace

std::string_view Id3v1GenreName(int number) noexcept
{
  // The bound follows the table's length, and an empty view tells ResolveGenre that the number has
  // no name.
  if (number < 0 || static_cast<std::size_t>(number) >= std::size(Names))
    return {};
  return Names[number];
}

// Whenever no name is found, `text` itself comes back, not a copy. AppendGenre relies on this: it
// compares the result's pointer with its own buffer to choose between trimming in place and
// assigning a table name.
std::string_view ResolveGenre(std::string_view text) noexcept
{
  // "(17)", "(17)Rock" (the refinement after it wins) and "17".
  if (text.size() > 2 && text.front() == '(') {
    std::size_t close = text.find(')');
    // Empty brackets fail here, as AllDigits refuses an empty text, so "()Rock" is returned whole.
    if (close != std::string_view::npos && AllDigits(text.substr(1, close - 1))) {
      // Text after the bracket is returned without looking the number up, so "(255)Rock" gives
      // "Rock" although 255 has no name.
      if (close + 1 < text.size())
        return text.substr(close + 1);
      std::string_view name = Id3v1GenreName(Number(text.substr(1, close - 1)));
      return name.empty() ? text : name;
    }
  }
  // Reached also by bracketed texts that did not resolve above; their '(' fails AllDigits, so they
  // come back unchanged.
  if (AllDigits(text)) {
    std::string_view name = Id3v1GenreName(Number(text));
    return name.empty() ? text : name;
  }
  return text;
}

} // namespace melvanta
