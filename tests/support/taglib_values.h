#pragma once

// TagLib's values in our fields, for the tests that compare our readers
// with TagLib through its public interface.

#include "list/audio_info.h"
#include "list/tag_values.h"

#include <taglib/audioproperties.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include <initializer_list>
#include <string>

namespace melvanta {

/// A text as the records take it: UTF-8, up to its first zero character.
std::string Utf8(const TagLib::String& text);

/// The length, bitrate, rate and channels of TagLib's properties (null:
/// none).
void ReadProperties(const TagLib::AudioProperties* properties, AudioInfo& info);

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

/// The texts of a tag through TagLib's common names.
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
