#include "formats/ape_tag.h"

#include "formats/audio_stream.h"
#include "formats/riff.h"
#include "formats/id3v1.h"
#include "list/tag_values.h"
#include "runtime/byte_order.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace melvanta {

namespace {

constexpr std::int64_t FooterSize = ApeFooterSize;
// The items walked and the bytes of the texts kept: a real tag has some
// dozens of items and a few KiB of text (a cover, only noted, is not read).
constexpr unsigned MaxItems = 4096;
constexpr std::int64_t MaxTextBytes = std::int64_t{1} << 20;

// The keys a row takes, upper case, after TagLib's renames (YEAR is DATE,
// TRACK TRACKNUMBER, DISC DISCNUMBER, ALBUM ARTIST ALBUMARTIST).
enum Key { Title, Artist, Album, Date, Comment, Description, AlbumArtist, Genre, Composer, Track, TrackTotal,
           TotalTracks, Disc, DiscTotal, TotalDiscs, KeyCount };

struct KeyName {
  const char* Name;
  Key Meaning;
};

constexpr KeyName KeyNames[] = {
  {"TITLE", Title},           {"ARTIST", Artist},           {"ALBUM", Album},         {"DATE", Date},
  {"YEAR", Date},             {"COMMENT", Comment},         {"DESCRIPTION", Description},
  {"ALBUMARTIST", AlbumArtist}, {"ALBUM ARTIST", AlbumArtist}, {"GENRE", Genre},       {"COMPOSER", Composer},
  {"TRACKNUMBER", Track},     {"TRACK", Track},             {"TRACKTOTAL", TrackTotal}, {"TOTALTRACKS", TotalTracks},
  {"DISCNUMBER", Disc},       {"DISC", Disc},               {"DISCTOTAL", DiscTotal}, {"TOTALDISCS", TotalDiscs},
};

bool SameUpper(std::string_view key, const char* name)
{
  const std::size_t length = std::strlen(name);
  if (key.size() != length)
    return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = key[i] >= 'a' && key[i] <= 'z' ? static_cast<char>(key[i] - 32) : key[i];
    if (c != name[i])
      return false;
  }
  return true;
}

// A key as TagLib accepts one: 2 to 255 printable ASCII characters, and
// not a name that other tags begin with.
bool ValidKey(std::string_view key)
{
  if (key.size() < 2 || key.size() > 255)
    return false;
  for (char c : key)
    if (c < 0x20 || c > 0x7E)
      return false;
  for (const char* reserved : {"ID3", "TAG", "OGGS", "MP+"})
    if (SameUpper(key, reserved))
      return false;
  return true;
}

// A text item's value: its values (split at zeros) joined by a blank, as
// TagLib joins them.
std::string ValueText(std::string_view value, AudioReadOptions options)
{
  std::string out;
  while (!value.empty()) {
    const std::size_t zero = value.find('\0');
    const std::string part = TagText(value.substr(0, zero), options);
    if (!part.empty()) {
      if (!out.empty())
        out += ' ';
      out += part;
    }
    value = zero == std::string_view::npos ? std::string_view() : value.substr(zero + 1);
  }
  return out;
}

} // namespace

ApeTagPlace ReadApeTag(AudioStream& stream, AudioReadOptions options, AudioInfo& info)
{
  ApeTagPlace place;
  std::int64_t end = stream.Length();
  char trailer[3];
  if (end >= TrailerSize + FooterSize && stream.ReadAt(end - TrailerSize, trailer, 3) == 3 &&
      std::memcmp(trailer, "TAG", 3) == 0)
    end -= TrailerSize;
  unsigned char footer[FooterSize];
  if (end < FooterSize || stream.ReadAt(end - FooterSize, reinterpret_cast<char*>(footer), FooterSize) != FooterSize)
    return place;
  const std::int64_t start = ApeTagStart(footer, end);
  if (start < 0)
    return place;
  const std::int64_t items = end - static_cast<std::int64_t>(LittleEndian32(footer + 12));
  const std::uint32_t count = LittleEndian32(footer + 16);
  place.Start = start;
  place.End = end;
  place.CountAt = end - FooterSize + 16;

  std::string values[KeyCount];
  bool any = false;
  std::int64_t kept = 0;
  const std::int64_t itemsEnd = end - FooterSize;
  std::int64_t at = items;
  for (std::uint32_t i = 0; i < count && i < MaxItems && at + 11 <= itemsEnd; ++i) {
    // The value's size and flags, then the key up to its zero: from a
    // window placed over the items from here on, so that the next items
    // come without another read.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(8 + 256, itemsEnd - at));
    // (A window read for the first would end at it: the tag lies before
    // the tail that the footer came from.)
    const char* head = at == items ? nullptr : stream.Direct(at, want);
    if (head == nullptr) {
      thread_local char room[WindowSize];
      stream.ReadAt(at, room, static_cast<std::size_t>(std::min<std::int64_t>(WindowSize, itemsEnd - at)));
      head = stream.Direct(at, want);
    }
    char copy[8 + 256];
    if (head == nullptr) {
      if (stream.ReadAt(at, copy, want) != want)
        break;
      head = copy;
    }
    const std::size_t got = want;
    if (got < 11)
      break;
    const std::string_view keyRoom(head + 8, got - 8);
    const std::size_t zero = keyRoom.find('\0');
    if (zero == std::string_view::npos)
      break;
    const std::string_view key = keyRoom.substr(0, zero);
    const std::int64_t valueSize = LittleEndian32(reinterpret_cast<const unsigned char*>(head));
    const std::int64_t valueAt = at + 8 + static_cast<std::int64_t>(zero) + 1;
    if (valueSize > itemsEnd - valueAt)
      break;
    at = valueAt + valueSize;
    if (!ValidKey(key))
      continue;
    any = true;
    if (key.size() >= 9 && SameUpper(key.substr(0, 9), "COVER ART"))
      info.Cover = true;
    const unsigned type = (LittleEndian32(reinterpret_cast<const unsigned char*>(head + 4)) >> 1) & 3;
    if (type != 0)
      continue; // binary data or a link, not a text
    for (const KeyName& name : KeyNames) {
      if (!SameUpper(key, name.Name))
        continue;
      kept += valueSize;
      if (kept > MaxTextBytes) {
        at = itemsEnd;
        break;
      }
      // A later item of the same name replaces an earlier one, as in TagLib.
      values[name.Meaning] = ValueText(stream.ReadBlock(valueAt, static_cast<std::size_t>(valueSize)), options);
      break;
    }
  }
  if (!any)
    return place;
  AddTagName(info, "APE");
  auto first = [&](Key a, Key b) { return values[a].empty() ? values[b] : values[a]; };
  Texts t;
  t.Title = values[Title];
  t.Artist = values[Artist];
  t.Album = values[Album];
  t.Date = values[Date];
  t.Comment = first(Comment, Description);
  t.AlbumArtist = values[AlbumArtist];
  t.Genre = values[Genre];
  t.Composer = values[Composer];
  t.Track = values[Track];
  t.TrackTotal = first(TrackTotal, TotalTracks);
  t.Disc = values[Disc];
  t.DiscTotal = first(DiscTotal, TotalDiscs);
  Apply(t, info);
  return place;
}

void ReadMp3ApeTag(AudioStream& stream, bool, AudioReadOptions options, AudioInfo& info)
{
  info.TagAfterAudio = ReadApeTag(stream, options, info).Start;
}

} // namespace melvanta
