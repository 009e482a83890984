#include "formats/riff.h"

#include "formats/audio_stream.h"
#include "formats/embedded_id3.h"
#include "formats/reader_common.h"
#include "list/tag_values.h"
#include "runtime/byte_order.h"
#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace melvanta {

namespace {

// Chunks walked at the top of a file: a real file has a handful.
constexpr unsigned MaxChunks = 4096;
// An INFO list: the items walked, and the bytes of the texts kept. A list
// past either ends there, what came before it kept.
constexpr unsigned MaxInfoItems = 4096;
constexpr std::int64_t MaxInfoBytes = std::int64_t{1} << 20;

bool ValidName(const unsigned char* name)
{
  for (int i = 0; i < 4; ++i)
    if (name[i] < 32 || name[i] > 126)
      return false;
  return true;
}

// The texts of an INFO list (the data of a LIST chunk of type INFO), the
// last of an ID where it comes twice, as TagLib keeps them.
void ReadInfo(AudioStream& stream, const RiffChunk& list, AudioReadOptions options, AudioInfo& info)
{
  static constexpr const char* Ids[] = {"INAM", "IART", "IPRD", "ICRD", "ICMT", "IGNR", "ITRK", "IPRT"};
  std::string texts[std::size(Ids)];
  bool any = false;
  std::int64_t kept = 0;
  const std::int64_t end = list.Offset + list.Size;
  std::int64_t at = list.Offset + 4;
  for (unsigned items = 0; at + 8 <= end && items < MaxInfoItems; ++items) {
    unsigned char head[8];
    if (stream.ReadAt(at, reinterpret_cast<char*>(head), 8) != 8)
      break;
    const std::int64_t size = LittleEndian32(head + 4);
    if (size > end - at - 8)
      break;
    if (ValidName(head)) {
      any = true;
      for (std::size_t i = 0; i < std::size(Ids); ++i) {
        if (std::memcmp(head, Ids[i], 4) != 0)
          continue;
        kept += size;
        if (kept > MaxInfoBytes) {
          at = end;
          break;
        }
        texts[i] = TagText(stream.ReadBlock(at + 8, static_cast<std::size_t>(size)), options);
      }
    }
    at += 8 + size + (size & 1);
  }
  if (!any)
    return;
  AddTagName(info, "RIFF INFO");
  Texts t;
  t.Title = texts[0];
  t.Artist = texts[1];
  t.Album = texts[2];
  t.Date = texts[3];
  t.Comment = texts[4];
  t.Genre = texts[5];
  t.Track = texts[6].empty() ? texts[7] : texts[6];
  Apply(t, info);
}

// What the format chunk says.
struct WavFormat {
  unsigned Tag = 0;
  unsigned Channels = 0;
  unsigned SampleRate = 0;
  unsigned ByteRate = 0;
  unsigned Bits = 0;
};

WavFormat ReadFormat(AudioStream& stream, const RiffChunk& fmt)
{
  unsigned char b[26] = {};
  const std::size_t got = stream.ReadAt(fmt.Offset, reinterpret_cast<char*>(b),
                                        static_cast<std::size_t>(std::min<std::int64_t>(fmt.Size, sizeof b)));
  WavFormat f;
  if (got < 16)
    return f;
  f.Tag = LittleEndian16(b);
  // WAVE_FORMAT_EXTENSIBLE: the format is its sub-format's first two bytes.
  if (f.Tag == 0xFFFE && got >= 26)
    f.Tag = LittleEndian16(b + 24);
  f.Channels = LittleEndian16(b + 2);
  f.SampleRate = LittleEndian32(b + 4);
  f.ByteRate = LittleEndian32(b + 8);
  f.Bits = LittleEndian16(b + 14);
  return f;
}

// The stream fields as TagLib's WAV properties compute them: the frames
// from the data size (PCM, float without a fact chunk) or the fact chunk,
// the bitrate from the data size over that length, else both from the
// byte rate.
void WavProperties(const WavFormat& f, std::int64_t streamLength, std::int64_t factSamples, AudioInfo& info)
{
  constexpr unsigned Pcm = 1;
  constexpr unsigned Float = 3;
  std::int64_t frames = 0;
  if (f.Tag != Pcm && !(f.Tag == Float && factSamples == 0))
    frames = factSamples;
  else if (f.Channels > 0 && f.Bits > 0)
    frames = streamLength / (f.Channels * ((f.Bits + 7) / 8));
  int length = 0;
  int bitrate = 0;
  if (frames > 0 && f.SampleRate > 0) {
    const double millis = static_cast<double>(frames) * 1000.0 / f.SampleRate;
    length = TruncatedToInt(millis + 0.5);
    bitrate = TruncatedToInt(static_cast<double>(streamLength) * 8.0 / millis + 0.5);
  } else if (f.ByteRate > 0) {
    length = TruncatedToInt(static_cast<double>(streamLength) * 1000.0 / f.ByteRate + 0.5);
    bitrate = TruncatedToInt(f.ByteRate * 8.0 / 1000.0 + 0.5);
  }
  SetStreamFields(length, bitrate, static_cast<int>(std::min(f.SampleRate, 0x7FFFFFFFu)),
                  static_cast<int>(f.Channels), info);
  LengthFromSamples(static_cast<unsigned long long>(frames), info);
  if (f.Tag == Pcm || f.Tag == Float)
    info.Mode = BitrateMode::Cbr;
}

} // namespace

bool RiffChunk::Is(const char (&name)[5]) const { return std::memcmp(Name, name, 4) == 0; }

ChunkWalker::ChunkWalker(AudioStream& stream, bool bigEndian, std::int64_t start)
  : stream_(stream), bigEndian_(bigEndian), offset_(start)
{
}

bool ChunkWalker::Next(RiffChunk& chunk)
{
  const std::int64_t length = stream_.Length();
  if (done_ || ++count_ > MaxChunks || offset_ + 4 > length)
    return false;
  unsigned char head[8];
  const std::size_t got = stream_.ReadAt(offset_, reinterpret_cast<char*>(head), 8);
  if (got < 4 || !ValidName(head))
    return false;
  std::memcpy(chunk.Name, head, 4);
  chunk.Offset = std::min(offset_ + 8, length);
  chunk.Padding = 0;
  const std::int64_t room = length - chunk.Offset;
  if (got < 8) {
    // The file ends in the size field: a writer that never came back.
    chunk.Declared = -1;
    chunk.Size = room;
    done_ = true;
    return true;
  }
  chunk.Declared = bigEndian_ ? BigEndian32(head + 4) : LittleEndian32(head + 4);
  chunk.Size = std::min(chunk.Declared, room);
  if (chunk.Declared >= room) {
    done_ = chunk.Declared > room;
    offset_ = length;
    return true;
  }
  offset_ += 8 + chunk.Declared;
  if (offset_ & 1) {
    // The pad byte after odd data, which some writers leave out: skipped
    // when it is a zero or a chunk's name follows it.
    unsigned char next[5];
    const std::size_t more = stream_.ReadAt(offset_, reinterpret_cast<char*>(next), 5);
    if (more >= 1 && (next[0] == 0 || (more == 5 && ValidName(next + 1)))) {
      ++offset_;
      chunk.Padding = 1;
    }
  }
  return true;
}

void ChunkWalker::ToEnd(RiffChunk& chunk)
{
  chunk.Size = stream_.Length() - chunk.Offset;
  chunk.Padding = 0;
  done_ = true;
}

void NoteTruncated(std::int64_t expected, std::int64_t present, AudioInfo& info)
{
  if (expected <= 0 || present >= expected || !info.Damage.empty())
    return;
  present = std::max<std::int64_t>(present, 0);
  // Whole percents: a shortfall that rounds to none (a writer's size off
  // by a few bytes) is not said.
  const auto missing =
    static_cast<std::int64_t>((static_cast<double>(expected - present) * 100.0) / static_cast<double>(expected) + 0.5);
  if (missing == 0)
    return;
  info.Damage = "truncated: " + std::to_string(missing) + "% of the audio missing";
}

std::string TagText(std::string_view bytes, AudioReadOptions options)
{
  bytes = bytes.substr(0, bytes.find('\0'));
  if (IsUtf8(bytes))
    return std::string(bytes);
  std::string out;
  if (options.GuessCharset)
    AppendUtf8FromGuessed(out, bytes);
  else
    AppendUtf8FromLatin1(out, bytes);
  return out;
}

void ReadId3Chunk(AudioStream& stream, std::int64_t offset, std::int64_t size, AudioReadOptions options,
                  AudioInfo& info)
{
  if (size > 0)
    ReadId3v2At(stream, offset, size, options, info);
}

void ReadWav(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info)
{
  info.Format = "wav";
  char head[12];
  const bool riff = stream.ReadAt(0, head, 12) == 12 &&
                    (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
                    std::memcmp(head + 8, "WAVE", 4) == 0;
  RiffChunk fmt, data, id3, list;
  bool hasFmt = false, hasData = false, hasId3 = false, hasList = false;
  std::int64_t factSamples = 0;
  ChunkWalker walk(stream, false);
  RiffChunk chunk;
  while (riff && walk.Next(chunk)) {
    if (chunk.Is("fmt ") && !hasFmt) {
      fmt = chunk;
      hasFmt = true;
    } else if (chunk.Is("data") && !hasData) {
      // A writer to a pipe leaves the size 0 or all ones: the audio runs
      // to the end of the file.
      if (chunk.Declared <= 0 || chunk.Declared == 0xFFFFFFFF)
        walk.ToEnd(chunk);
      data = chunk;
      hasData = true;
    } else if (chunk.Is("fact") && factSamples == 0 && chunk.Size >= 4) {
      unsigned char b[4];
      if (stream.ReadAt(chunk.Offset, reinterpret_cast<char*>(b), 4) == 4)
        factSamples = LittleEndian32(b);
    } else if ((chunk.Is("ID3 ") || chunk.Is("id3 ")) && !hasId3) {
      id3 = chunk;
      hasId3 = true;
    } else if (chunk.Is("LIST") && !hasList && chunk.Size >= 4) {
      char type[4];
      if (stream.ReadAt(chunk.Offset, type, 4) == 4 && std::memcmp(type, "INFO", 4) == 0) {
        list = chunk;
        hasList = true;
      }
    }
  }
  if (hasId3)
    ReadId3Chunk(stream, id3.Offset, id3.Size, options, info);
  if (hasList)
    ReadInfo(stream, list, options, info);
  if (!properties)
    return;
  if (!hasFmt || !hasData) {
    info.Damage = "no audio stream";
    return;
  }
  // The numbers are the header's; a data chunk the file cannot hold is
  // said to be cut.
  const bool sized = data.Declared > 0 && data.Declared != 0xFFFFFFFF;
  const std::int64_t declared = sized ? data.Declared : data.Size;
  WavProperties(ReadFormat(stream, fmt), declared + data.Padding, factSamples, info);
  NoteTruncated(declared, data.Size, info);
}

} // namespace melvanta
