#pragma once

// What the readers in this folder share; not for use outside it.

#include "list/audio_info.h"
#include "list/tag_values.h"

#include <taglib/audioproperties.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace melvanta {

/// TagLib's properties turn doubles into ints with a plain cast: what its
/// build gives (x86's INT_MIN) for a value an int cannot hold, without the
/// undefined behaviour of that cast here.
int TruncatedToInt(double value) noexcept;

/// A count or rate as a field: -1 for none.
inline std::int32_t Positive(int value) { return value > 0 ? value : -1; }

/// A text as the records take it: UTF-8, up to its first zero character.
std::string Utf8(const TagLib::String& text);

/// The length, bitrate, rate and channels of TagLib's properties (null:
/// none).
void ReadProperties(const TagLib::AudioProperties* properties, AudioInfo& info);

/// The length from a count of samples, exact where TagLib rounds to whole
/// milliseconds from a rate in whole kbit/s.
void LengthFromSamples(unsigned long long samples, AudioInfo& info);

/// The four stream fields of the numbers a reader computed, 0 for none.
void SetStreamFields(int lengthMillis, int bitrate, int sampleRate, int channels, AudioInfo& info);

inline bool Has(const TagLib::Tag* tag) { return tag != nullptr && !tag->isEmpty(); }

/// The first of `keys` that the map holds, its values joined as TagLib joins them.
template <typename Map>
std::string Lookup(const Map& map, std::initializer_list<const char*> keys)
{
  for (const char* key : keys) {
    auto found = map.find(key);
    if (found != map.end() && !found->second.isEmpty()) {
      std::string text = Utf8(found->second.toString(" "));
      if (!text.empty())
        return text;
    }
  }
  return {};
}

/// The texts of a tag through TagLib's common names (Xiph comments keep
/// their own, which are the same but for the totals).
template <typename Map>
Texts TextsOf(const Map& map)
{
  Texts t;
  t.Title = Lookup(map, {"TITLE"});
  t.Artist = Lookup(map, {"ARTIST"});
  t.Album = Lookup(map, {"ALBUM"});
  t.Date = Lookup(map, {"DATE", "YEAR"});
  t.Comment = Lookup(map, {"COMMENT", "DESCRIPTION"});
  t.AlbumArtist = Lookup(map, {"ALBUMARTIST", "ALBUM ARTIST"});
  t.Genre = Lookup(map, {"GENRE"});
  t.Composer = Lookup(map, {"COMPOSER"});
  t.Track = Lookup(map, {"TRACKNUMBER", "TRACK"});
  t.TrackTotal = Lookup(map, {"TRACKTOTAL", "TOTALTRACKS"});
  t.Disc = Lookup(map, {"DISCNUMBER", "DISC"});
  t.DiscTotal = Lookup(map, {"DISCTOTAL", "TOTALDISCS"});
  return t;
}

} // namespace melvanta
