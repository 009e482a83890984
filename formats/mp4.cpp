#include "formats/mp4.h"

#include "formats/audio_stream.h"
#include "formats/mp4_atoms.h"
#include "formats/reader_common.h"
#include "formats/taglib_stream.h"
#include "runtime/byte_order.h"

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace melvanta {

namespace {

void ReadMp4Tag(const TagLib::MP4::ItemMap& items, AudioInfo& info)
{
  AddTagName(info, "MP4");
  auto text = [&](const char* key) {
    auto found = items.find(key);
    return found == items.end() ? std::string() : Utf8(found->second.toStringList().toString(" "));
  };
  Texts t;
  t.Title = text("\251nam");
  t.Artist = text("\251ART");
  t.Album = text("\251alb");
  t.Date = text("\251day");
  t.Comment = text("\251cmt");
  t.AlbumArtist = text("aART");
  t.Genre = text("\251gen"); // TagLib gives a numeric gnre its name here
  t.Composer = text("\251wrt");
  Apply(t, info);
  // trkn and disk: a number and a total, 0 for none.
  for (const auto& [key, number, total] :
       {std::tuple{"trkn", &info.Track, &info.TrackTotal}, std::tuple{"disk", &info.Disc, &info.DiscTotal}}) {
    auto found = items.find(key);
    if (found == items.end())
      continue;
    const TagLib::MP4::Item::IntPair pair = found->second.toIntPair();
    Fill(*number, pair.first > 0 ? pair.first : -1);
    Fill(*total, pair.second > 0 ? pair.second : -1);
  }
  if (items.contains("covr"))
    info.Cover = true;
}


// The channels of an AAC stream by its AudioSpecificConfig, in the esds of
// its sample description `stsd` (the atom's bytes): TagLib takes them from
// the sample description's own field, where MP4 muxers such as ffmpeg's
// write 2 whatever the stream holds. -1 when not found.
std::int32_t AacChannels(std::string_view stsd)
{
  const std::size_t esds = stsd.find("esds", 20);
  if (esds == std::string_view::npos)
    return -1;
  std::size_t at = esds + 8; // the name, version and flags
  auto byte = [&](std::size_t i) { return i < stsd.size() ? static_cast<unsigned char>(stsd[i]) : 0u; };
  // A descriptor's tag and length (7 bits a byte, at most 4 bytes).
  auto descriptor = [&](unsigned tag) {
    if (at >= stsd.size() || byte(at) != tag)
      return false;
    ++at;
    for (int i = 0; i < 4 && (byte(at++) & 0x80) != 0; ++i) {
    }
    return at < stsd.size();
  };
  if (!descriptor(0x03))
    return -1;
  const unsigned flags = byte(at + 2);
  at += 3;
  if (flags & 0x80)
    at += 2;
  if (flags & 0x40)
    at += 1 + byte(at);
  if (flags & 0x20)
    at += 2;
  if (!descriptor(0x04))
    return -1;
  at += 13;
  if (!descriptor(0x05))
    return -1;
  // Object type (5 bits, or 6 more after 31), rate index (4 bits, or 24
  // more after 15), channel configuration (4 bits).
  std::size_t bit = at * 8;
  auto bits = [&](int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++bit)
      value = (value << 1) | ((byte(bit / 8) >> (7 - bit % 8)) & 1u);
    return value;
  };
  if (bits(5) == 31)
    bits(6);
  if (bits(4) == 15)
    bits(24);
  if (bit / 8 >= stsd.size())
    return -1;
  const unsigned config = bits(4);
  return config >= 1 && config <= 6 ? static_cast<std::int32_t>(config) : config == 7 ? 8 : -1;
}

// The bytes of `place` up to `cap`, or false when fewer could be read.
bool ReadPlace(AudioStream& stream, AtomWalk::Place place, std::size_t cap, TagLib::ByteVector& out)
{
  const auto count = static_cast<unsigned>(std::min<std::int64_t>(place.Size, static_cast<std::int64_t>(cap)));
  out.resize(count);
  return stream.ReadAt(place.Offset, out.data(), count) == count;
}

// An MP4 file's stream as TagLib 1.13's MP4::Properties reads it, from the
// places the walk noted: the same numbers, bit for bit.
struct Mp4Stream {
  int Length = 0; // ms
  int Bitrate = 0;
  int SampleRate = 0;
  int Channels = 0;
  TagLib::MP4::Properties::Codec Codec = TagLib::MP4::Properties::Unknown;
};

bool ReadMp4Stream(AudioStream& stream, const AtomWalk& walk, Mp4Stream& out)
{
  // The first trak whose handler is "soun"; a trak without one ends it.
  TagLib::ByteVector data;
  const AtomWalk::Trak* trak = nullptr;
  for (const AtomWalk::Trak& each : walk.Traks()) {
    if (each.Hdlr.Size < 0)
      return true;
    if (!ReadPlace(stream, each.Hdlr, 64, data))
      return false;
    if (data.containsAt("soun", 16)) {
      trak = &each;
      break;
    }
  }
  if (trak == nullptr || trak->Mdhd.Size < 0)
    return true;
  if (!ReadPlace(stream, trak->Mdhd, 64, data))
    return false;
  long long unit;
  long long length;
  if (data.at(8) == 1) {
    if (data.size() < 36 + 8)
      return true;
    unit = data.toUInt(28U);
    length = data.toLongLong(32U);
  } else {
    if (data.size() < 24 + 8)
      return true;
    unit = data.toUInt(20U);
    length = data.toUInt(24U);
  }
  if (unit > 0 && length > 0)
    out.Length = TruncatedToInt(static_cast<double>(length) * 1000.0 / static_cast<double>(unit) + 0.5);
  if (trak->Stsd.Size < 0)
    return true;
  // The fields read lie in the first hundred bytes.
  if (!ReadPlace(stream, trak->Stsd, 4096, data))
    return false;
  // TagLib's sum of the mdat atoms, for a length of 0 as its stop.
  const long long mdat = walk.MdatLength();
  if (data.containsAt("mp4a", 20)) {
    out.Codec = TagLib::MP4::Properties::AAC;
    out.Channels = data.toShort(40U);
    out.SampleRate = static_cast<int>(data.toUInt(46U));
    if (data.containsAt("esds", 56) && data.at(64) == 0x03) {
      unsigned int pos = 65;
      if (data.containsAt("\x80\x80\x80", pos))
        pos += 3;
      pos += 4;
      if (data.at(pos) == 0x04) {
        pos += 1;
        if (data.containsAt("\x80\x80\x80", pos))
          pos += 3;
        pos += 10;
        const unsigned int bitrate = data.toUInt(pos);
        if (bitrate != 0 || out.Length <= 0)
          out.Bitrate = static_cast<int>((bitrate + 500) / 1000.0 + 0.5);
        else
          out.Bitrate = static_cast<int>((mdat * 8) / out.Length);
      }
    }
  } else if (data.containsAt("alac", 20)) {
    if (trak->Stsd.Size == 88 && data.containsAt("alac", 56)) {
      out.Codec = TagLib::MP4::Properties::ALAC;
      out.Channels = data.at(73);
      out.Bitrate = static_cast<int>(data.toUInt(80U) / 1000.0 + 0.5);
      out.SampleRate = static_cast<int>(data.toUInt(84U));
      if (out.Bitrate == 0 && out.Length > 0)
        out.Bitrate = static_cast<int>((mdat * 8) / out.Length);
    }
  }
  return true;
}

// Whether TagLib would keep a covr item: one of its data atoms, before any
// that is not one, holds a picture type. Only their headers are read.
bool ReadMp4Cover(AudioStream& stream, AtomWalk::Place covr, bool& cover)
{
  constexpr int MaxPictures = 256;
  const std::int64_t size = covr.Size - 8;
  std::int64_t pos = 0;
  for (int i = 0; pos < size; ++i) {
    if (i == MaxPictures)
      return false;
    // TagLib reads the item whole and takes the header's fields from
    // what there is of them.
    const auto count = static_cast<unsigned>(std::min<std::int64_t>(12, size - pos));
    TagLib::ByteVector header(count, '\0');
    if (stream.ReadAt(covr.Offset + 8 + pos, header.data(), count) != count)
      return false;
    const int length = static_cast<int>(header.toUInt(0U));
    if (length < 12 || header.mid(4, 4) != "data")
      return true;
    const int flags = static_cast<int>(header.toUInt(8U));
    using Type = TagLib::MP4::AtomDataType;
    if (flags == Type::TypeJPEG || flags == Type::TypePNG || flags == Type::TypeBMP || flags == Type::TypeGIF ||
        flags == Type::TypeImplicit) {
      cover = true;
      return true;
    }
    // TagLib's position is an unsigned int.
    pos = static_cast<unsigned int>(static_cast<unsigned int>(pos) + static_cast<unsigned int>(length));
  }
  return true;
}

// TagLib 1.13's MP4::Tag::parseData2 over an item's body: its data atoms'
// values, of one type or any (-1), up to the first atom that is not one.
std::vector<TagLib::ByteVector> Mp4Data(const TagLib::ByteVector& body, int expectedFlags)
{
  std::vector<TagLib::ByteVector> result;
  unsigned int pos = 0;
  while (pos < body.size()) {
    const int length = static_cast<int>(body.toUInt(pos));
    if (length < 12 || body.mid(pos + 4, 4) != "data")
      break;
    const int flags = static_cast<int>(body.toUInt(pos + 8));
    if (expectedFlags == -1 || flags == expectedFlags)
      result.push_back(body.mid(pos + 16, static_cast<unsigned int>(length - 16)));
    pos += static_cast<unsigned int>(length);
  }
  return result;
}

// The ilst items that are listed, as TagLib 1.13's MP4::Tag makes them and
// ReadMp4 takes them: texts joined by a space, trkn and disk, gnre as a
// genre's name; of a name (gnre's is ©gen) the first that holds one.
struct Mp4Items {
  static constexpr const char* TextNames[] = {"\251nam", "\251ART", "\251alb", "\251day",
                                              "\251cmt", "aART",   "\251gen", "\251wrt"};
  static constexpr int Genre = 6;
  std::string Texts[8];
  bool HasText[8] = {};
  // trkn, disk: a number and a total.
  std::pair<int, int> Pairs[2];
  bool HasPair[2] = {};
  std::size_t Kept = 0;

  void Apply(AudioInfo& info) const
  {
    AddTagName(info, "MP4");
    melvanta::Texts t;
    std::string* fields[] = {&t.Title, &t.Artist, &t.Album, &t.Date, &t.Comment, &t.AlbumArtist, &t.Genre, &t.Composer};
    for (int i = 0; i < 8; ++i)
      *fields[i] = Texts[i];
    melvanta::Apply(t, info);
    std::int32_t* numbers[2][2] = {{&info.Track, &info.TrackTotal}, {&info.Disc, &info.DiscTotal}};
    for (int i = 0; i < 2; ++i) {
      if (!HasPair[i])
        continue;
      Fill(*numbers[i][0], Pairs[i].first > 0 ? Pairs[i].first : -1);
      Fill(*numbers[i][1], Pairs[i].second > 0 ? Pairs[i].second : -1);
    }
  }
};

std::string JoinedUtf8(const std::vector<TagLib::ByteVector>& data)
{
  if (data.size() == 1)
    return Utf8(TagLib::String(data[0], TagLib::String::UTF8));
  TagLib::StringList value;
  for (const TagLib::ByteVector& each : data)
    value.append(TagLib::String(each, TagLib::String::UTF8));
  return Utf8(value.toString(" "));
}

bool ReadMp4Items(AudioStream& stream, const AtomWalk& walk, Mp4Items& out)
{
  constexpr std::int64_t MaxTagBytes = std::int64_t{16} << 20;
  std::int64_t total = 0;
  TagLib::ByteVector body;
  for (const AtomWalk::Item& item : walk.Items()) {
    const std::string_view name(item.Name, 4);
    int text = -1;
    for (int i = 0; i < 8 && text < 0; ++i)
      if (name == Mp4Items::TextNames[i])
        text = i;
    const int pair = name == "trkn" ? 0 : name == "disk" ? 1 : -1;
    const bool gnre = name == "gnre";
    if (text >= 0 ? out.HasText[text] : pair >= 0 ? out.HasPair[pair] : !gnre || out.HasText[Mp4Items::Genre])
      continue;
    total += item.At.Size - 8;
    if (total > MaxTagBytes || !ReadPlace(stream, {item.At.Offset + 8, item.At.Size - 8}, MaxTagBytes, body))
      return false;
    const std::vector<TagLib::ByteVector> data = Mp4Data(body, text >= 0 ? 1 : -1);
    if (data.empty())
      continue;
    if (text >= 0) {
      out.Texts[text] = JoinedUtf8(data);
      out.HasText[text] = true;
    } else if (gnre) {
      if (const int index = data[0].toShort(); index > 0) {
        out.Texts[Mp4Items::Genre] = std::string(Id3v1GenreName(index - 1));
        out.HasText[Mp4Items::Genre] = true;
      }
    } else {
      out.Pairs[pair] = {data[0].toShort(2U), data[0].toShort(4U)};
      out.HasPair[pair] = true;
    }
  }
  out.Kept = static_cast<std::size_t>(total);
  return true;
}

// An MP4 file whose atoms nest cleanly, without TagLib's tree of every atom
// (most of what such a file cost) or its whole pictures: the stream from the
// walk's places, the listed items as TagLib parses them, covers by their
// data atoms' headers. False, with nothing read into `info` and the reads
// taken back, when TagLib is to read it the whole way.
bool ReadMp4Quickly(AudioStream& stream, const AtomWalk& walk, bool properties, AudioInfo& info)
{
  if (!walk.Clean())
    return false;
  if (!walk.HasMoov())
    return true; // TagLib's file is not valid
  const AudioStream::Spent spent = stream.Tally();
  auto giveUp = [&] {
    stream.Restore(spent);
    return false;
  };
  Mp4Stream p;
  if (properties && !ReadMp4Stream(stream, walk, p))
    return giveUp();
  std::int32_t aacChannels = -1;
  const AtomWalk::Place descriptions = walk.SoundDescriptions();
  if (properties && p.Codec == TagLib::MP4::Properties::AAC && descriptions.Size > 0) {
    std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(descriptions.Size, 4096)), '\0');
    bytes.resize(stream.ReadAt(descriptions.Offset, bytes.data(), bytes.size()));
    aacChannels = AacChannels(bytes);
  }
  const bool tagged = walk.Ilst().Size >= 0;
  bool cover = false;
  Mp4Items items;
  if (tagged) {
    for (const AtomWalk::Item& item : walk.Items())
      if (std::memcmp(item.Name, "covr", 4) == 0 && !cover && !ReadMp4Cover(stream, item.At, cover))
        return giveUp();
    if (!ReadMp4Items(stream, walk, items))
      return giveUp();
    if (!stream.Keep(items.Kept))
      return true;
  }

  if (properties) {
    info.Format = p.Codec == TagLib::MP4::Properties::ALAC ? "alac" : p.Codec == TagLib::MP4::Properties::AAC ? "aac" : "";
    info.LengthMillis = p.Length > 0 ? p.Length : -1;
    info.Bitrate = Positive(p.Bitrate);
    info.SampleRate = Positive(p.SampleRate);
    info.Channels = aacChannels > 0 ? aacChannels : Positive(p.Channels);
  }
  if (tagged) {
    items.Apply(info);
    if (cover)
      info.Cover = true;
  }
  return true;
}

} // namespace

void ReadMp4(AudioStream& stream, bool properties, AudioInfo& info)
{
  AtomWalk walk(stream);
  const std::int64_t cut = walk.Cut();
  if (ReadMp4Quickly(stream, walk, properties, info))
    return;
  if (cut >= 0)
    stream.CutAt(cut);
  TagLibStream adapter(stream);
  TagLib::MP4::File file(&adapter, properties, TagLib::AudioProperties::Average);
  if (!file.isValid())
    return;
  if (const auto* p = file.audioProperties()) {
    info.Format = p->codec() == TagLib::MP4::Properties::ALAC  ? "alac"
                  : p->codec() == TagLib::MP4::Properties::AAC ? "aac"
                                                               : "";
    ReadProperties(p, info);
    const AtomWalk::Place descriptions = walk.SoundDescriptions();
    if (p->codec() == TagLib::MP4::Properties::AAC && descriptions.Size > 0) {
      std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(descriptions.Size, 4096)), '\0');
      bytes.resize(stream.ReadAt(descriptions.Offset, bytes.data(), bytes.size()));
      if (const std::int32_t channels = AacChannels(bytes); channels > 0)
        info.Channels = channels;
    }
  }
  if (file.hasMP4Tag())
    ReadMp4Tag(file.tag()->itemMap(), info);
}

} // namespace melvanta
