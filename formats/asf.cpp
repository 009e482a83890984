#include "formats/asf.h"

#include "formats/audio_stream.h"
#include "formats/reader_common.h"
#include "list/tag_values.h"
#include "runtime/byte_order.h"
#include "runtime/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace melvanta {

namespace {

using Guid = unsigned char[16];

// The objects' GUIDs as they lie in the file (the first three fields
// little-endian).
constexpr Guid HeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid DataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid FileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid StreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid AudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                             0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid ContentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid ExtendedContentDescription = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                             0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid HeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid Metadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                           0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr Guid MetadataLibrary = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                  0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

// What a header may cost: real ones have some dozen objects and attributes,
// texts of some hundred bytes. Past these the tag ends, what came before
// it kept; the stream's objects are still read.
constexpr unsigned MaxObjects = 1024;
constexpr unsigned MaxAttributes = 4096;
constexpr std::size_t MaxTextBytes = 64 * 1024;
constexpr std::int64_t MaxTagBytes = std::int64_t{4} << 20;

// A text in UTF-16LE as UTF-8, up to its first zero character; a lone
// surrogate as U+FFFD.
std::string Utf8FromUtf16Le(std::string_view bytes)
{
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = LittleEndian16(reinterpret_cast<const unsigned char*>(bytes.data() + i));
    if (unit == 0)
      break;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = LittleEndian16(reinterpret_cast<const unsigned char*>(bytes.data() + i + 2));
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? char32_t{0xFFFD} : unit);
  }
  return out;
}

// The tag's texts, each name the first that holds one.
struct AsfTag {
  Texts T;
  std::string Track0; // WM/Track, counted from 0
  bool Any = false;
  bool Cover = false;
  unsigned Attributes = 0;
  std::int64_t Bytes = 0;
  bool Flooded = false;

  // Counts an attribute of `size` bytes: false once the tag is past its caps.
  bool Count(std::int64_t size)
  {
    Bytes += size;
    if (++Attributes > MaxAttributes || Bytes > MaxTagBytes)
      Flooded = true;
    return !Flooded;
  }

  // Whether the value of attribute `name` is wanted: a picture is only
  // noted, others not listed are skipped unread.
  static bool Wanted(std::string_view name)
  {
    for (std::string_view wanted : {"WM/AlbumTitle", "WM/AlbumArtist", "WM/Year", "WM/Genre", "WM/Composer",
                                    "WM/TrackNumber", "WM/PartOfSet", "WM/Track"})
      if (name == wanted)
        return true;
    return false;
  }

  void Take(std::string_view name, std::string value)
  {
    struct Key {
      std::string_view Name;
      std::string Texts::*Field;
    };
    static const Key keys[] = {
      {"WM/AlbumTitle", &Texts::Album},       {"WM/AlbumArtist", &Texts::AlbumArtist},
      {"WM/Year", &Texts::Date},              {"WM/Genre", &Texts::Genre},
      {"WM/Composer", &Texts::Composer},      {"WM/TrackNumber", &Texts::Track},
      {"WM/PartOfSet", &Texts::Disc},
    };
    Any = true;
    if (name == "WM/Picture") {
      Cover = true;
      return;
    }
    if (name == "WM/Track") {
      if (Track0.empty())
        Track0 = std::move(value);
      return;
    }
    for (const Key& key : keys)
      if (name == key.Name && (T.*key.Field).empty())
        T.*key.Field = std::move(value);
  }
};

class AsfReader {
public:
  AsfReader(AudioStream& stream) : stream_(stream) {}

  bool Read(std::int64_t at, void* out, std::size_t count)
  {
    return stream_.ReadAt(at, static_cast<char*>(out), count) == count;
  }
  std::string Bytes(std::int64_t at, std::size_t count)
  {
    std::string out(count, '\0');
    out.resize(stream_.ReadAt(at, out.data(), count));
    return out;
  }

  // An attribute's value as a text: strings as they are, numbers in
  // decimal; other types none.
  std::string Value(std::int64_t at, unsigned type, std::uint64_t size)
  {
    if (type == 0)
      return size <= MaxTextBytes ? Utf8FromUtf16Le(Bytes(at, static_cast<std::size_t>(size))) : std::string();
    const unsigned width = type == 3 ? 4 : type == 4 ? 8 : type == 5 ? 2 : 0;
    if (width == 0 || size < width)
      return {};
    unsigned char b[8] = {};
    if (!Read(at, b, width))
      return {};
    return std::to_string(width == 8 ? LittleEndian64(b) : width == 4 ? LittleEndian32(b) : LittleEndian16(b));
  }

  // An attribute: its name read, its value where it is wanted; each
  // counted by the bytes read.
  void Attribute(std::int64_t nameAt, unsigned nameSize, std::int64_t valueAt, unsigned type, std::uint64_t size,
                 AsfTag& tag)
  {
    if (!tag.Count(nameSize))
      return;
    const std::string name = Utf8FromUtf16Le(Bytes(nameAt, nameSize));
    const bool wanted = AsfTag::Wanted(name);
    if (wanted && !tag.Count(static_cast<std::int64_t>(std::min<std::uint64_t>(size, MaxTextBytes))))
      return;
    tag.Take(name, wanted ? Value(valueAt, type, size) : std::string());
  }

  // Extended content descriptors: count, then name, type, value each.
  void ReadExtended(std::int64_t at, std::int64_t end, AsfTag& tag)
  {
    unsigned char b[4];
    if (!Read(at, b, 2))
      return;
    const unsigned count = LittleEndian16(b);
    at += 2;
    for (unsigned i = 0; i < count && at + 6 <= end; ++i) {
      if (!Read(at, b, 2))
        return;
      const unsigned nameSize = LittleEndian16(b);
      const std::int64_t typeAt = at + 2 + nameSize;
      if (!Read(typeAt, b, 4))
        return;
      const unsigned type = LittleEndian16(b);
      const unsigned size = LittleEndian16(b + 2);
      if (typeAt + 4 + size > end)
        return;
      Attribute(at + 2, nameSize, typeAt + 4, type, size, tag);
      if (tag.Flooded)
        return;
      at = typeAt + 4 + size;
    }
  }

  // Metadata and metadata library records: language, stream, name size,
  // type, a 32-bit data size, the name, the data.
  void ReadMetadata(std::int64_t at, std::int64_t end, AsfTag& tag)
  {
    unsigned char b[12];
    if (!Read(at, b, 2))
      return;
    const unsigned count = LittleEndian16(b);
    at += 2;
    for (unsigned i = 0; i < count && at + 12 <= end; ++i) {
      if (!Read(at, b, 12))
        return;
      const unsigned nameSize = LittleEndian16(b + 4);
      const unsigned type = LittleEndian16(b + 6);
      const std::uint32_t size = LittleEndian32(b + 8);
      const std::int64_t valueAt = at + 12 + nameSize;
      if (valueAt + size > end)
        return;
      Attribute(at + 12, nameSize, valueAt, type, size, tag);
      if (tag.Flooded)
        return;
      at = valueAt + size;
    }
  }

  // The five lengths, then title, author, copyright, description, rating.
  void ReadContent(std::int64_t at, std::int64_t end, AsfTag& tag)
  {
    unsigned char b[10];
    if (!Read(at, b, 10))
      return;
    at += 10;
    std::string texts[5];
    for (int i = 0; i < 5; ++i) {
      const unsigned size = LittleEndian16(b + 2 * i);
      if (at + size > end || !tag.Count(size))
        return;
      texts[i] = Utf8FromUtf16Le(Bytes(at, size));
      at += size;
    }
    for (const std::string& text : texts)
      tag.Any = tag.Any || !text.empty();
    if (tag.T.Title.empty())
      tag.T.Title = texts[0];
    if (tag.T.Artist.empty())
      tag.T.Artist = texts[1];
    if (tag.T.Comment.empty())
      tag.T.Comment = texts[3];
  }

  AudioStream& stream_;
};

bool Is(const unsigned char* header, const Guid& guid) { return std::memcmp(header, guid, 16) == 0; }

} // namespace

// The header object's children, each read by its size: file and stream
// properties, the content descriptions and the header extension's
// metadata; then the data object's size for the damage it shows.
void ReadAsf(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info)
{
  AsfReader r(stream);
  const std::int64_t fileSize = stream.Length();
  unsigned char h[30];
  if (!r.Read(0, h, 30) || !Is(h, HeaderObject))
    return;
  const std::uint64_t headerSize = LittleEndian64(h + 16);
  if (headerSize < 30 || headerSize > static_cast<std::uint64_t>(fileSize))
    return;
  const auto headerEnd = static_cast<std::int64_t>(headerSize);

  std::uint64_t duration = 0; // 100 ns
  std::uint64_t preroll = 0;  // ms
  std::uint64_t packets = 0;
  std::uint32_t packetSize = 0;
  bool haveFile = false;
  bool audio = false;
  unsigned codec = 0;
  int channels = 0;
  int sampleRate = 0;
  std::uint32_t bytesPerSecond = 0;
  AsfTag tag;

  auto child = [&](std::int64_t at, std::int64_t end, unsigned char* head) -> std::int64_t {
    if (at + 24 > end || !r.Read(at, head, 24))
      return 0;
    const std::uint64_t size = LittleEndian64(head + 16);
    if (size < 24 || size > static_cast<std::uint64_t>(end - at))
      return 0;
    return static_cast<std::int64_t>(size);
  };
  auto readObject = [&](std::int64_t at, std::int64_t size, const unsigned char* head) {
    const std::int64_t end = at + size;
    if (Is(head, FileProperties) && !haveFile) {
      unsigned char b[80];
      if (size >= 104 && r.Read(at + 24, b, 80)) {
        haveFile = true;
        packets = LittleEndian64(b + 32);
        duration = LittleEndian64(b + 40);
        preroll = LittleEndian64(b + 56);
        packetSize = LittleEndian32(b + 72); // the largest, the same as the least in files of one size
      }
    } else if (Is(head, StreamProperties) && !audio) {
      unsigned char b[70];
      if (size >= 78 + 16 && r.Read(at + 24, b, 70) && Is(b, AudioMedia)) {
        audio = true;
        codec = LittleEndian16(b + 54);
        channels = static_cast<int>(LittleEndian16(b + 56));
        sampleRate = static_cast<int>(std::min<std::uint32_t>(LittleEndian32(b + 58), 10000000));
        bytesPerSecond = LittleEndian32(b + 62);
      }
    } else if (Is(head, ContentDescription) && !tag.Flooded) {
      r.ReadContent(at + 24, end, tag);
    } else if (Is(head, ExtendedContentDescription) && !tag.Flooded) {
      r.ReadExtended(at + 24, end, tag);
    } else if ((Is(head, Metadata) || Is(head, MetadataLibrary)) && !tag.Flooded) {
      r.ReadMetadata(at + 24, end, tag);
    }
  };

  unsigned objects = 0;
  unsigned char head[24];
  for (std::int64_t at = 30; objects < MaxObjects; ++objects) {
    const std::int64_t size = child(at, headerEnd, head);
    if (size == 0)
      break;
    if (Is(head, HeaderExtension) && size >= 46) {
      // Reserved fields, then the extension's own objects.
      for (std::int64_t inner = at + 46; objects < MaxObjects; ++objects) {
        unsigned char innerHead[24];
        const std::int64_t innerSize = child(inner, at + size, innerHead);
        if (innerSize == 0)
          break;
        readObject(inner, innerSize, innerHead);
        inner += innerSize;
      }
    } else {
      readObject(at, size, head);
    }
    at += size;
  }

  if (audio)
    info.Format = codec == 0x160 || codec == 0x161 ? "wma"
                  : codec == 0x162                 ? "wmapro"
                  : codec == 0x163                 ? "wmalossless"
                                                   : "asf";
  if (properties) {
    // The data object after the header: its declared size, or the
    // packets' count times their size, against what the file holds.
    std::uint64_t declared = 0;
    if (r.Read(headerEnd, head, 24) && Is(head, DataObject))
      declared = LittleEndian64(head + 16);
    if (declared <= 50 && packets > 0 && packetSize > 0 && packets < (std::uint64_t{1} << 28))
      declared = 50 + packets * packetSize;
    const std::uint64_t held = static_cast<std::uint64_t>(fileSize - headerEnd);
    std::uint64_t missing = 0;
    if (declared > held && declared > 50 && declared < (std::uint64_t{1} << 56)) {
      missing = declared - held;
      // In doubles: lying sizes reach 2^62.
      const double share = static_cast<double>(missing) * 100.0 / static_cast<double>(declared - 50);
      const auto percent = static_cast<std::uint64_t>(std::clamp(share + 0.5, 1.0, 100.0));
      info.Damage = "truncated: " + std::to_string(percent) + "% of the audio missing";
    }

    if (!audio) {
      info.Damage = "no audio stream";
    } else {
      // The play duration counts the preroll too.
      const double millis = static_cast<double>(duration) / 10000.0 - static_cast<double>(preroll);
      const std::int64_t length = haveFile && millis >= 0.5 && millis < 3.2e13 ? static_cast<std::int64_t>(millis + 0.5) : -1;
      info.LengthMillis = length;
      info.SampleRate = Positive(sampleRate);
      info.Channels = Positive(channels);
      std::int64_t bitrate = (static_cast<std::int64_t>(bytesPerSecond) * 8 + 500) / 1000;
      if (length > 0) {
        // Never more than the file's bytes allow (a file cut short: the
        // bytes its data object declares): else the data's own average,
        // where it fits.
        const std::int64_t whole = fileSize + static_cast<std::int64_t>(missing);
        std::int64_t bound = (whole * 8 + length - 1) / length;
        // Nor more than 32-bit PCM of its channels and rate.
        if (channels > 0 && sampleRate > 0)
          bound = std::min<std::int64_t>(bound, std::int64_t{channels} * sampleRate * 32 / 1000);
        if (bitrate > bound) {
          const std::int64_t data = std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(declared, held + missing)), whole);
          const std::int64_t average = data > 50 ? (data - 50) * 8 / length : 0;
          bitrate = average > 0 && average <= bound ? average : -1;
        }
      }
      info.Bitrate = bitrate > 0 && bitrate <= INT32_MAX ? static_cast<std::int32_t>(bitrate) : -1;
    }
  }

  if (!tag.Any)
    return;
  if (!stream.Keep(static_cast<std::size_t>(std::min<std::int64_t>(tag.Bytes, MaxTagBytes))))
    return;
  AddTagName(info, "ASF");
  if (tag.T.Track.empty() && !tag.Track0.empty()) {
    const std::int32_t track = TagNumber(tag.Track0);
    if (track >= 0)
      tag.T.Track = std::to_string(track + 1);
  }
  Apply(tag.T, info);
  if (tag.Cover)
    info.Cover = true;
}

} // namespace melvanta
