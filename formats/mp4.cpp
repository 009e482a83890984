#include "formats/mp4.h"

#include "formats/audio_stream.h"
#include "formats/mp4_atoms.h"
#include "formats/reader_common.h"
#include "list/tag_values.h"
#include "runtime/byte_order.h"
#include "runtime/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

namespace {

// What one tag may cost: the items listed are a dozen short texts, so an
// item past a MiB is skipped, and the items read past a few MiB are a
// flood that ends the tag there.
constexpr std::int64_t MaxItemBytes = std::int64_t{1} << 20;
constexpr std::int64_t MaxTagBytes = std::int64_t{4} << 20;

unsigned Byte(std::string_view data, std::size_t at) { return at < data.size() ? static_cast<unsigned char>(data[at]) : 0u; }

std::uint32_t Be16(std::string_view data, std::size_t at) { return (Byte(data, at) << 8) | Byte(data, at + 1); }

std::uint32_t Be32(std::string_view data, std::size_t at) { return (Be16(data, at) << 16) | Be16(data, at + 2); }

std::uint64_t Be64(std::string_view data, std::size_t at)
{
  return (std::uint64_t{Be32(data, at)} << 32) | Be32(data, at + 4);
}

bool NameAt(std::string_view data, std::size_t at, std::string_view name)
{
  return at <= data.size() && data.substr(at, name.size()) == name;
}

// Big-endian bits from a byte offset on, past the end as zeros.
class Bits {
public:
  Bits(std::string_view data, std::size_t at) : data_(data), bit_(at * 8) {}
  unsigned Take(int count)
  {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++bit_)
      value = (value << 1) | ((Byte(data_, bit_ / 8) >> (7 - bit_ % 8)) & 1u);
    return value;
  }
  bool Past() const { return bit_ / 8 > data_.size(); }

private:
  std::string_view data_;
  std::size_t bit_;
};

// Up to `cap` bytes of `place`; fewer where the file ends.
std::string ReadPlace(AudioStream& stream, AtomWalk::Place place, std::int64_t cap)
{
  if (place.Size <= 0)
    return {};
  std::string out(static_cast<std::size_t>(std::min(place.Size, cap)), '\0');
  out.resize(stream.ReadAt(place.Offset, out.data(), out.size()));
  return out;
}

// The channels of an AAC stream by its AudioSpecificConfig, in the esds box
// at `esds` of a sample description: MP4 muxers such as ffmpeg's write 2 in
// the description's own field whatever the stream holds. -1 when not found.
std::int32_t AacChannels(std::string_view stsd, std::size_t esds)
{
  std::size_t at = esds + 12; // the size, name, version and flags
  // A descriptor's tag and length (7 bits a byte, at most 4 bytes).
  auto descriptor = [&](unsigned tag) {
    if (at >= stsd.size() || Byte(stsd, at) != tag)
      return false;
    ++at;
    for (int i = 0; i < 4 && (Byte(stsd, at++) & 0x80) != 0; ++i) {
    }
    return at < stsd.size();
  };
  if (!descriptor(0x03))
    return -1;
  const unsigned flags = Byte(stsd, at + 2);
  at += 3;
  if (flags & 0x80)
    at += 2;
  if (flags & 0x40)
    at += 1 + Byte(stsd, at);
  if (flags & 0x20)
    at += 2;
  if (!descriptor(0x04))
    return -1;
  at += 13;
  if (!descriptor(0x05))
    return -1;
  // Object type (5 bits, or 6 more after 31), rate index (4 bits, or 24
  // more after 15), channel configuration (4 bits).
  Bits bits(stsd, at);
  if (bits.Take(5) == 31)
    bits.Take(6);
  if (bits.Take(4) == 15)
    bits.Take(24);
  const unsigned config = bits.Take(4);
  if (bits.Past())
    return -1;
  return config >= 1 && config <= 6 ? static_cast<std::int32_t>(config) : config == 7 ? 8 : -1;
}

// The average bitrate that an esds gives, in kbit/s as it rounds, found as
// taggers and other readers find it: the descriptors at their usual places. -1
// when the esds is not laid out so.
int EsdsBitrate(std::string_view data, std::size_t esds)
{
  std::size_t pos = esds + 12;
  if (Byte(data, pos) != 0x03)
    return -1;
  ++pos;
  if (NameAt(data, pos, "\x80\x80\x80"))
    pos += 3;
  pos += 4;
  if (Byte(data, pos) != 0x04)
    return -1;
  ++pos;
  if (NameAt(data, pos, "\x80\x80\x80"))
    pos += 3;
  pos += 10;
  const std::uint32_t bitrate = Be32(data, pos);
  return bitrate == 0 ? -1 : static_cast<int>((bitrate + 500) / 1000.0 + 0.5);
}

// The box `name` among the children of the sample entry at `entry`, from
// `children` on; else the first place its name appears in the entry.
std::size_t ChildBox(std::string_view data, std::size_t entry, std::size_t children, std::string_view name)
{
  const std::size_t end = std::min<std::size_t>(data.size(), entry + std::max<std::uint32_t>(Be32(data, entry), 8));
  for (std::size_t at = children; at + 8 <= end;) {
    const std::uint32_t size = Be32(data, at);
    if (NameAt(data, at + 4, name))
      return at;
    if (size < 8)
      break;
    at += size;
  }
  const std::size_t found = data.substr(0, end).find(name, entry + 8);
  return found == std::string_view::npos || found < 4 ? std::string_view::npos : found - 4;
}

// The channels of an AC-3 coding mode, without the LFE channel.
constexpr std::array<int, 8> Ac3Channels = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr std::array<int, 3> Ac3Rates = {48000, 44100, 32000};
constexpr std::array<int, 19> Ac3Bitrates = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                             192, 224, 256, 320, 384, 448, 512, 576, 640};

// The stream of an MP4 file: its first sound track's duration and sample
// description.
struct Mp4Stream {
  std::string_view Format;
  std::int64_t LengthMillis = -1;
  int Bitrate = -1;
  int SampleRate = -1;
  int Channels = -1;
  // Whether the bitrate is the encoder's own figure (an esds, a dac3); else
  // it is the audio's average.
  bool Declared = false;
  bool Sound = false;
};

// A duration from an mdhd or mvhd (the same layout), -1 when it has none.
std::int64_t Duration(std::string_view header)
{
  std::uint64_t unit = 0;
  std::uint64_t length = 0;
  if (Byte(header, 8) == 1) {
    if (header.size() < 36 + 8)
      return -1;
    unit = Be32(header, 28);
    length = Be64(header, 32);
    if (length == ~std::uint64_t{0})
      return -1;
  } else {
    if (header.size() < 24 + 8)
      return -1;
    unit = Be32(header, 20);
    length = Be32(header, 24);
    if (length == 0xFFFFFFFFu)
      return -1;
  }
  if (unit == 0 || length == 0)
    return -1;
  const double millis = static_cast<double>(length) * 1000.0 / static_cast<double>(unit) + 0.5;
  // Past a thousand years is no length.
  return millis < 3.2e13 ? static_cast<std::int64_t>(millis) : -1;
}

// The fields of the first sample entry of a sound track's stsd (`data`).
void ReadSampleEntry(std::string_view data, Mp4Stream& out)
{
  constexpr std::size_t entry = 16; // past the stsd's header and count
  if (data.size() < entry + 36)
    return;
  const std::string_view type = data.substr(entry + 4, 4);
  // AudioSampleEntry: a version 1 adds 16 bytes before the children, a
  // version 2 (QuickTime) 36 and its own rate and channels.
  const std::uint32_t version = Be16(data, entry + 16);
  std::size_t children = entry + 36 + (version == 1 ? 16 : version == 2 ? 36 : 0);
  out.Channels = Positive(static_cast<int>(Be16(data, entry + 24)));
  out.SampleRate = Positive(static_cast<int>(Be16(data, entry + 32)));
  if (version == 2) {
    double rate = 0;
    const std::uint64_t bits = Be64(data, entry + 40);
    std::memcpy(&rate, &bits, sizeof rate);
    out.SampleRate = rate >= 1 && rate < 1e7 ? static_cast<int>(rate) : -1;
    out.Channels = Positive(static_cast<int>(std::min<std::uint32_t>(Be32(data, entry + 48), 1024)));
  }
  auto child = [&](std::string_view name) { return ChildBox(data, entry, children, name); };
  constexpr std::size_t none = std::string_view::npos;
  if (type == "mp4a") {
    out.Format = "aac";
    if (const std::size_t esds = child("esds"); esds != none) {
      if (const std::int32_t channels = AacChannels(data, esds); channels > 0)
        out.Channels = channels;
      if (const int bitrate = EsdsBitrate(data, esds); bitrate > 0) {
        out.Bitrate = bitrate;
        out.Declared = true;
      }
    }
  } else if (type == "alac") {
    out.Format = "alac";
    // The ALACSpecificConfig after the box's header and version.
    if (const std::size_t alac = child("alac"); alac != none && alac + 36 <= data.size()) {
      out.Channels = Positive(static_cast<int>(Byte(data, alac + 21)));
      // The encoder's figure, most often the PCM rate: the average is
      // taken where it can be.
      out.Bitrate = static_cast<int>(Be32(data, alac + 28) / 1000.0 + 0.5);
      out.SampleRate = Positive(static_cast<int>(std::min<std::uint32_t>(Be32(data, alac + 32), 10000000)));
    }
  } else if (type == "ac-3") {
    out.Format = "ac3";
    if (const std::size_t dac3 = child("dac3"); dac3 != none && dac3 + 11 <= data.size()) {
      Bits bits(data, dac3 + 8);
      const unsigned fscod = bits.Take(2);
      bits.Take(5 + 3); // bsid, bsmod
      const unsigned acmod = bits.Take(3);
      const unsigned lfe = bits.Take(1);
      const unsigned rate = bits.Take(5);
      if (fscod < Ac3Rates.size())
        out.SampleRate = Ac3Rates[fscod];
      out.Channels = Ac3Channels[acmod] + static_cast<int>(lfe);
      if (rate < Ac3Bitrates.size()) {
        out.Bitrate = Ac3Bitrates[rate];
        out.Declared = true;
      }
    }
  } else if (type == "ec-3") {
    out.Format = "eac3";
    // The data rate, then the first independent substream's coding; its
    // dependent substreams' channels are not counted.
    if (const std::size_t dec3 = child("dec3"); dec3 != none && dec3 + 13 <= data.size()) {
      Bits bits(data, dec3 + 8);
      const unsigned rate = bits.Take(13);
      bits.Take(3);
      const unsigned fscod = bits.Take(2);
      bits.Take(5 + 1 + 1 + 3); // bsid, reserved, asvc, bsmod
      const unsigned acmod = bits.Take(3);
      const unsigned lfe = bits.Take(1);
      if (fscod < Ac3Rates.size())
        out.SampleRate = Ac3Rates[fscod];
      out.Channels = Ac3Channels[acmod] + static_cast<int>(lfe);
      if (rate > 0) {
        out.Bitrate = static_cast<int>(rate);
        out.Declared = true;
      }
    }
  } else if (type == "fLaC") {
    out.Format = "flac";
    // dfLa: a full box whose first metadata block is the STREAMINFO.
    if (const std::size_t dfla = child("dfLa"); dfla != none && dfla + 12 + 4 + 18 <= data.size() &&
                                                 (Byte(data, dfla + 12) & 0x7F) == 0) {
      Bits bits(data, dfla + 12 + 4 + 10);
      out.SampleRate = Positive(static_cast<int>(bits.Take(20)));
      out.Channels = static_cast<int>(bits.Take(3)) + 1;
    }
  } else if (type == "Opus") {
    out.Format = "opus";
    // Opus is decoded at 48 kHz whatever rate it was made from.
    out.SampleRate = 48000;
    if (const std::size_t dops = child("dOps"); dops != none && dops + 10 <= data.size())
      out.Channels = Positive(static_cast<int>(Byte(data, dops + 9)));
  }
}

void ReadMp4Stream(AudioStream& stream, const AtomWalk& walk, Mp4Stream& out)
{
  const AtomWalk::Trak* trak = nullptr;
  for (const AtomWalk::Trak& each : walk.Traks()) {
    if (each.Sound) {
      trak = &each;
      break;
    }
  }
  if (trak == nullptr)
    return;
  out.Sound = true;
  out.LengthMillis = Duration(trak->MdhdBytes);
  if (out.LengthMillis < 0)
    out.LengthMillis = Duration(walk.Mvhd());
  ReadSampleEntry(trak->StsdBytes, out);

  // The audio's average from the media data, where it holds the one track
  // alone: what lossless and variable streams have instead of a figure,
  // and the figure's check. Never more than the file's bytes allow.
  if (out.LengthMillis <= 0)
    return;
  const auto bound = [&](std::int64_t bytes) { return (bytes * 8 + out.LengthMillis - 1) / out.LengthMillis; };
  // A file cut short is held to the size its media data declare.
  const std::int64_t whole = stream.Length() + std::min(walk.MdatMissing(), std::int64_t{1} << 56);
  // Nor more than 32-bit PCM of its channels and rate: a stream never
  // needs more, though a media data atom may hold other bytes.
  std::int64_t fileBound = bound(whole);
  if (out.Channels > 0 && out.SampleRate > 0)
    fileBound = std::min<std::int64_t>(fileBound, std::int64_t{out.Channels} * out.SampleRate * 32 / 1000);
  const std::int64_t held = std::min(walk.MdatPayload(), whole);
  std::int64_t average = walk.Traks().size() == 1 && held > 0 ? held * 8 / out.LengthMillis : -1;
  if (average <= 0 || average > fileBound)
    average = -1;
  const bool sane = out.Bitrate > 0 && out.Bitrate <= fileBound;
  if (out.Declared && sane)
    return;
  out.Bitrate = average > 0 ? static_cast<int>(average) : sane ? out.Bitrate : -1;
}

// "truncated: N% of the audio missing" when the media data declare more
// than the file holds.
std::string Truncation(const AtomWalk& walk)
{
  if (walk.MdatMissing() <= 0 || walk.MdatPayload() <= 0)
    return {};
  // In doubles: lying sizes reach 2^62.
  const double share = static_cast<double>(walk.MdatMissing()) * 100.0 / static_cast<double>(walk.MdatPayload());
  const auto percent = static_cast<std::int64_t>(std::clamp(share + 0.5, 1.0, 100.0));
  return "truncated: " + std::to_string(percent) + "% of the audio missing";
}

// A cover: one of the covr item's data atoms, before any that is not one,
// holds a picture type. Only their headers are read.
bool ReadMp4Cover(AudioStream& stream, AtomWalk::Place covr)
{
  constexpr int MaxPictures = 256;
  const std::int64_t size = covr.Size - 8;
  std::int64_t pos = 0;
  for (int i = 0; pos + 12 <= size && i < MaxPictures; ++i) {
    unsigned char header[12];
    if (stream.ReadAt(covr.Offset + 8 + pos, reinterpret_cast<char*>(header), 12) != 12)
      return false;
    const std::uint32_t length = BigEndian32(header);
    if (length < 12 || std::memcmp(header + 4, "data", 4) != 0)
      return false;
    // JPEG, PNG, BMP, GIF, or implicit.
    const std::uint32_t type = BigEndian32(header + 8);
    if (type == 13 || type == 14 || type == 27 || type == 12 || type == 0)
      return true;
    pos += length;
  }
  return false;
}

// The values of an item's data atoms (`body`: the item past its header),
// of one type or any (-1), up to the first atom that is not one.
std::vector<std::string_view> Mp4Data(std::string_view body, std::int64_t type)
{
  std::vector<std::string_view> result;
  std::size_t pos = 0;
  while (pos + 12 <= body.size()) {
    const std::uint32_t length = Be32(body, pos);
    if (length < 12 || !NameAt(body, pos + 4, "data"))
      break;
    if (type < 0 || Be32(body, pos + 8) == type) {
      const std::size_t from = std::min(body.size(), pos + 16);
      result.push_back(body.substr(from, length >= 16 ? length - 16 : 0));
    }
    if (length > body.size() - pos)
      break;
    pos += length;
  }
  return result;
}

// UTF-8 as a record takes it: up to its first zero character, each byte
// that starts no valid sequence as U+FFFD.
void AppendMp4Text(std::string& out, std::string_view text)
{
  text = text.substr(0, text.find('\0'));
  for (std::size_t i = 0; i < text.size();) {
    const unsigned lead = static_cast<unsigned char>(text[i]);
    const std::size_t count = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (count > 0 && i + count <= text.size() && IsUtf8(text.substr(i, count))) {
      out.append(text.substr(i, count));
      i += count;
    } else {
      AppendUtf8(out, 0xFFFD);
      ++i;
    }
  }
}

// The ilst items that are listed: texts joined by a space, trkn and disk,
// gnre as a genre's name; of a name (gnre's is ©gen) the first that holds
// one.
struct Mp4Items {
  static constexpr const char* TextNames[] = {"\251nam", "\251ART", "\251alb", "\251day",
                                              "\251cmt", "aART",   "\251gen", "\251wrt"};
  static constexpr int Genre = 6;
  std::string Texts[8];
  bool HasText[8] = {};
  // trkn, disk: a number and a total.
  std::int32_t Pairs[2][2] = {};
  bool HasPair[2] = {};
  bool Cover = false;

  std::size_t Size() const
  {
    std::size_t size = 0;
    for (const std::string& text : Texts)
      size += text.size();
    return size;
  }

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
      Fill(*numbers[i][0], Pairs[i][0] > 0 ? Pairs[i][0] : -1);
      Fill(*numbers[i][1], Pairs[i][1] > 0 ? Pairs[i][1] : -1);
    }
    if (Cover)
      info.Cover = true;
  }
};

// The items, each read as it is needed and counted: an item past its cap
// is skipped, the tag past its own ends there, what came before it kept.
void ReadMp4Items(AudioStream& stream, const AtomWalk& walk, Mp4Items& out)
{
  std::int64_t total = 0;
  for (const AtomWalk::Item& item : walk.Items()) {
    const std::string_view name(item.Name, 4);
    if (name == "covr") {
      out.Cover = out.Cover || ReadMp4Cover(stream, item.At);
      continue;
    }
    int text = -1;
    for (int i = 0; i < 8 && text < 0; ++i)
      if (name == Mp4Items::TextNames[i])
        text = i;
    const int pair = name == "trkn" ? 0 : name == "disk" ? 1 : -1;
    const bool gnre = name == "gnre";
    if (text >= 0 ? out.HasText[text] : pair >= 0 ? out.HasPair[pair] : !gnre || out.HasText[Mp4Items::Genre])
      continue;
    // An item past its cap is a bomb, not a text: skipped unread.
    const std::int64_t size = item.At.Size - 8;
    if (size > MaxItemBytes)
      continue;
    total += size;
    if (total > MaxTagBytes)
      return;
    const std::string body = ReadPlace(stream, {item.At.Offset + 8, size}, size);
    if (static_cast<std::int64_t>(body.size()) != size)
      return;
    // Texts are of type 1, UTF-8.
    const std::vector<std::string_view> data = Mp4Data(body, text >= 0 ? 1 : -1);
    if (data.empty())
      continue;
    if (text >= 0) {
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
          out.Texts[text] += ' ';
        AppendMp4Text(out.Texts[text], data[i]);
      }
      out.HasText[text] = true;
    } else if (gnre) {
      if (const auto index = static_cast<std::int16_t>(Be16(data[0], 0)); index > 0 && data[0].size() >= 2) {
        out.Texts[Mp4Items::Genre] = std::string(Id3v1GenreName(index - 1));
        out.HasText[Mp4Items::Genre] = true;
      }
    } else if (data[0].size() >= 6) {
      out.Pairs[pair][0] = static_cast<std::int16_t>(Be16(data[0], 2));
      out.Pairs[pair][1] = static_cast<std::int16_t>(Be16(data[0], 4));
      out.HasPair[pair] = true;
    } else if (data[0].size() >= 4) {
      out.Pairs[pair][0] = static_cast<std::int16_t>(Be16(data[0], 2));
      out.HasPair[pair] = true;
    }
  }
}

} // namespace

// The atoms that are listed, found by one walk and each read once: the
// first sound track's duration and sample description, and the items of
// moov > udta > meta > ilst, covers by their data atoms' headers. A walk
// that a cap stops keeps what it found before it.
void ReadMp4(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info)
{
  AtomWalk walk(stream);
  walk.Cut();
  if (properties)
    info.Damage = Truncation(walk);
  if (!walk.HasMoov())
    return;
  if (properties) {
    Mp4Stream p;
    ReadMp4Stream(stream, walk, p);
    info.Format = p.Format;
    info.LengthMillis = p.LengthMillis;
    info.Bitrate = Positive(p.Bitrate);
    info.SampleRate = Positive(p.SampleRate);
    info.Channels = Positive(p.Channels);
    if (!p.Sound)
      info.Damage = "no audio stream";
  }
  if (walk.Ilst().Size < 0)
    return;
  Mp4Items items;
  ReadMp4Items(stream, walk, items);
  if (stream.Keep(items.Size()))
    items.Apply(info);
}

} // namespace melvanta
