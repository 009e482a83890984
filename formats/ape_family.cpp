#include "formats/ape_family.h"

#include "formats/ape_tag.h"
#include "formats/audio_stream.h"
#include "formats/reader_common.h"
#include "list/tag_values.h"
#include "formats/riff.h"
#include "formats/id3v1.h"
#include "runtime/byte_order.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace melvanta {

namespace {

// The length and bitrate as TagLib's properties of these formats compute
// them: the length from the samples, the bitrate from the stream's bytes
// (between an ID3v2 tag and the APE tag or ID3v1 trailer) over it; then the
// length exact from the samples.
void SetFromSamples(std::uint64_t samples, unsigned sampleRate, unsigned channels, std::int64_t streamLength,
                    AudioInfo& info)
{
  int length = 0;
  int bitrate = 0;
  if (samples > 0 && sampleRate > 0) {
    const double millis = static_cast<double>(samples) * 1000.0 / sampleRate;
    length = TruncatedToInt(millis + 0.5);
    bitrate = TruncatedToInt(static_cast<double>(streamLength) * 8.0 / millis + 0.5);
  }
  SetStreamFields(length, bitrate, static_cast<int>(std::min(sampleRate, 0x7FFFFFFFu)),
                  static_cast<int>(std::min(channels, 0x7FFFFFFFu)), info);
  LengthFromSamples(samples, info);
}

// Where the stream ends: at the APE tag (of `tag`, or none: -1), else
// before an ID3v1 trailer, else at the end of the file.
std::int64_t StreamEnd(AudioStream& stream, std::int64_t tagStart)
{
  if (tagStart >= 0)
    return tagStart;
  const std::int64_t length = stream.Length();
  char trailer[3];
  if (length >= TrailerSize && stream.ReadAt(length - TrailerSize, trailer, 3) == 3 &&
      std::memcmp(trailer, "TAG", 3) == 0)
    return length - TrailerSize;
  return length;
}

// Monkey's Audio: the descriptor and header of version 3.98 on, or the
// older header, where "MAC " is (at the start, or the first found in the
// head). The descriptor counts the frames' bytes: a stream shorter than
// them is cut.
void ReadMac(AudioStream& stream, std::int64_t streamLength, AudioInfo& info)
{
  unsigned char head[WindowSize];
  const std::size_t got = stream.ReadAt(0, reinterpret_cast<char*>(head), sizeof head);
  const unsigned char* mac = nullptr;
  for (std::size_t i = 0; i + 6 <= got && mac == nullptr; ++i)
    if (std::memcmp(head + i, "MAC ", 4) == 0)
      mac = head + i;
  if (mac == nullptr)
    return;
  const std::int64_t at = mac - head;
  const unsigned version = LittleEndian16(mac + 4);
  std::uint64_t samples = 0;
  unsigned channels = 0;
  unsigned rate = 0;
  if (version >= 3980) {
    unsigned char d[52];
    if (stream.ReadAt(at, reinterpret_cast<char*>(d), sizeof d) != sizeof d)
      return;
    const std::int64_t descriptorBytes = LittleEndian32(d + 8);
    unsigned char h[24];
    if (stream.ReadAt(at + descriptorBytes, reinterpret_cast<char*>(h), sizeof h) != sizeof h)
      return;
    channels = LittleEndian16(h + 18);
    rate = LittleEndian32(h + 20);
    const std::uint32_t frames = LittleEndian32(h + 12);
    if (frames > 0)
      samples = std::uint64_t{frames - 1} * LittleEndian32(h + 4) + LittleEndian32(h + 8);
    SetFromSamples(samples, rate, channels, streamLength, info);
    // Descriptor, header, seek table, WAV header, frames, WAV trailer.
    const std::int64_t frameBytes = static_cast<std::int64_t>(LittleEndian32(d + 24)) |
                                    (static_cast<std::int64_t>(LittleEndian32(d + 28) & 0x7FFF) << 32);
    const std::int64_t before = descriptorBytes + LittleEndian32(d + 12) + LittleEndian32(d + 16) +
                                LittleEndian32(d + 20);
    if (frames > 0)
      NoteTruncated(frameBytes, streamLength - at - before, info);
    return;
  }
  unsigned char h[26];
  if (stream.ReadAt(at + 6, reinterpret_cast<char*>(h), sizeof h) != sizeof h)
    return;
  const std::uint32_t frames = LittleEndian32(h + 18);
  if (frames == 0)
    return;
  const unsigned compression = LittleEndian16(h);
  const std::uint32_t blocksPerFrame = version >= 3950                                           ? 73728 * 4
                                       : version >= 3900 || (version >= 3800 && compression >= 4000) ? 73728
                                                                                                      : 9216;
  channels = LittleEndian16(h + 4);
  rate = LittleEndian32(h + 6);
  samples = std::uint64_t{frames - 1} * blocksPerFrame + LittleEndian32(h + 22);
  SetFromSamples(samples, rate, channels, streamLength, info);
}

// WavPack's block header (32 bytes) and its flags.
constexpr std::uint32_t MonoFlag = 4;
constexpr std::uint32_t InitialBlock = 0x800;
constexpr std::uint32_t FinalBlock = 0x1000;
constexpr std::uint32_t DsdFlag = 0x80000000u;
constexpr unsigned MinVersion = 0x402;
constexpr unsigned MaxVersion = 0x410;
constexpr std::int64_t MaxBlockSize = 1048576;
// The blocks of the first frame walked: one per channel pair at most.
constexpr int MaxBlocks = 256;
// How far into the first block its channel information is looked for.
constexpr std::int64_t ChannelInfoReach = 1024;

struct WvBlock {
  std::int64_t Size = 0; ///< after the first 8 bytes
  unsigned Version = 0;
  std::uint32_t Total = 0, Index = 0, Samples = 0, Flags = 0;
};

WvBlock ParseBlock(const unsigned char* b)
{
  WvBlock block;
  block.Size = LittleEndian32(b + 4);
  block.Version = LittleEndian16(b + 8);
  block.Total = LittleEndian32(b + 12);
  block.Index = LittleEndian32(b + 16);
  block.Samples = LittleEndian32(b + 20);
  block.Flags = LittleEndian32(b + 24);
  return block;
}

// Whether a "wvpk" found by searching is a block's header, not bytes of
// audio that happen to spell it.
bool PlausibleBlock(const WvBlock& b)
{
  return b.Version >= MinVersion && b.Version <= MaxVersion && (b.Size & 1) == 0 && b.Size >= 24 &&
         b.Size < MaxBlockSize && b.Samples <= 131072;
}

// A metadata sub-block of a block's body: its bytes as stored (an even
// count) and how many of them it holds (one fewer when flagged odd).
struct SubBlock {
  const unsigned char* Data = nullptr;
  std::size_t Stored = 0;
  std::size_t Size = 0;
};

// The first sub-block of `id` in `body`, where the sub-blocks before it
// and it lie whole in `body`.
std::optional<SubBlock> FindSubBlock(std::string_view body, unsigned id)
{
  constexpr unsigned LargeFlag = 0x80;
  constexpr unsigned OddFlag = 0x40;
  std::size_t i = 0;
  while (i + 2 <= body.size()) {
    const unsigned meta = static_cast<unsigned char>(body[i]);
    std::size_t size = std::size_t{static_cast<unsigned char>(body[i + 1])} << 1;
    i += 2;
    if ((meta & LargeFlag) != 0) {
      if (i + 2 > body.size())
        return std::nullopt;
      size += (std::size_t{static_cast<unsigned char>(body[i])} << 9) +
              (std::size_t{static_cast<unsigned char>(body[i + 1])} << 17);
      i += 2;
    }
    if (size > body.size() - i)
      return std::nullopt;
    if ((meta & 0x3F) == id) {
      const std::size_t odd = (meta & OddFlag) != 0 && size > 0 ? 1 : 0;
      return SubBlock{reinterpret_cast<const unsigned char*>(body.data() + i), size, size - odd};
    }
    i += size;
  }
  return std::nullopt;
}

// The rate of a non-standard rate (id 0x27, 4 bytes, 3 of them the rate),
// or a DSD block's rate shift (id 0x0E, its first byte).
unsigned BlockMetadata(std::string_view body, unsigned id, bool shift)
{
  const std::optional<SubBlock> sub = FindSubBlock(body, id);
  if (!sub)
    return 0;
  const unsigned char* b = sub->Data;
  if (shift && sub->Stored > 0)
    return b[0] <= 31 ? b[0] : 0;
  if (!shift && sub->Stored == 4)
    return b[0] | (unsigned{b[1]} << 8) | (unsigned{b[2]} << 16);
  return 0;
}

// The channel count of the first block's channel information (id 0x0D):
// its first byte, or in the long form of WavPack 5 (6 or 7 bytes) twelve
// bits over its first three, less one. 0 where there is none.
unsigned ChannelInfo(std::string_view body)
{
  const std::optional<SubBlock> sub = FindSubBlock(body, 0x0D);
  if (!sub || sub->Size == 0 || sub->Size > 7)
    return 0;
  const unsigned char* b = sub->Data;
  return sub->Size >= 6 ? (b[0] | (unsigned{b[2]} & 0x0F) << 8) + 1 : b[0];
}

// The last block header in the last window before `end`: where the samples
// the stream holds end, or -1 when none is found there.
std::int64_t LastSamples(AudioStream& stream, std::int64_t end)
{
  const std::int64_t from = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(WindowSize));
  char tail[WindowSize];
  const std::size_t got = stream.ReadAt(from, tail, static_cast<std::size_t>(end - from));
  for (std::size_t i = got >= 32 ? got - 32 + 1 : 0; i-- > 0;) {
    if (std::memcmp(tail + i, "wvpk", 4) != 0)
      continue;
    const WvBlock b = ParseBlock(reinterpret_cast<const unsigned char*>(tail + i));
    if (!PlausibleBlock(b) || b.Samples == 0)
      continue;
    // A block cut short holds none of its samples; a whole one that ends
    // its frame holds them all.
    const bool whole = from + static_cast<std::int64_t>(i) + 8 + b.Size <= end;
    return whole && (b.Flags & FinalBlock) != 0 ? std::int64_t{b.Index} + b.Samples : std::int64_t{b.Index};
  }
  return -1;
}

void ReadWavPackBlocks(AudioStream& stream, std::int64_t streamLength, AudioInfo& info)
{
  static constexpr unsigned Rates[16] = {6000,  8000,  9600,  11025, 12000, 16000, 22050,  24000,
                                         32000, 44100, 48000, 64000, 88200, 96000, 192000, 0};
  std::int64_t offset = 0;
  unsigned channels = 0;
  unsigned rate = 0;
  std::uint32_t total = 0;
  bool initial = false;
  bool whole = false;   // the walk reached the set's last block
  unsigned listed = 0;  // the channels the first block lists
  for (int blocks = 0; blocks < MaxBlocks; ++blocks) {
    unsigned char h[32];
    if (stream.ReadAt(offset, reinterpret_cast<char*>(h), sizeof h) != sizeof h || std::memcmp(h, "wvpk", 4) != 0)
      break;
    const WvBlock b = ParseBlock(h);
    if (b.Samples == 0) {
      offset += b.Size + 8;
      continue;
    }
    if (b.Size < 24 || b.Size > MaxBlockSize)
      break;
    unsigned blockRate = Rates[(b.Flags >> 23) & 0xF];
    if (blockRate == 0 || (b.Flags & DsdFlag) != 0) {
      const std::string body = stream.ReadBlock(offset + 32, static_cast<std::size_t>(b.Size - 24));
      if (body.size() != static_cast<std::size_t>(b.Size - 24))
        break;
      if (blockRate == 0)
        blockRate = BlockMetadata(body, 0x27, false);
      if (blockRate != 0 && (b.Flags & DsdFlag) != 0)
        blockRate <<= BlockMetadata(body, 0x0E, true);
    }
    if ((b.Flags & InitialBlock) != 0 && !initial) {
      if (b.Version < MinVersion || b.Version > MaxVersion)
        break;
      initial = true;
      rate = blockRate;
      total = b.Total;
      // Its sub-blocks before the audio's bits (a wrapped WAV header among
      // them) come first; no encoder puts the channel information far in.
      char head[ChannelInfoReach];
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(b.Size - 24, ChannelInfoReach));
      const std::size_t got = stream.ReadAt(offset + 32, head, wanted);
      listed = ChannelInfo(std::string_view(head, got));
    }
    channels += (b.Flags & MonoFlag) != 0 ? 1 : 2;
    if ((b.Flags & FinalBlock) != 0) {
      whole = true;
      break;
    }
    offset += b.Size + 8;
  }
  if (!initial && channels == 0)
    return;
  // A file of more than two channels has a block per mono channel or pair,
  // and the first block lists them all: a file cut inside its first blocks
  // still says how many there are. Without that list, blocks that end
  // before the last of the set tell no count.
  if (listed != 0)
    channels = listed;
  else if (!whole)
    channels = 0;
  // A total of all ones is one the encoder did not know: the last block's.
  // The last block is looked for in the file's last window only (a cut
  // file has lost its tags too): a large tag after the audio costs no
  // further read.
  const bool inTail = stream.Length() - streamLength + 32 <= static_cast<std::int64_t>(WindowSize);
  const std::int64_t last = total == 0xFFFFFFFFu || inTail ? LastSamples(stream, streamLength) : -1;
  const std::uint64_t samples = total == 0xFFFFFFFFu ? static_cast<std::uint64_t>(std::max<std::int64_t>(last, 0)) : total;
  SetFromSamples(samples, rate, channels, streamLength, info);
  if (total != 0xFFFFFFFFu && last >= 0)
    NoteTruncated(total, last, info);
}

// A number of Musepack SV8: 7 bits a byte, high bit set on all but the last.
std::uint64_t Sv8Number(const unsigned char* data, std::size_t size, std::size_t& pos)
{
  std::uint64_t value = 0;
  for (int i = 0; i < 10 && pos < size; ++i) {
    const unsigned char c = data[pos++];
    value = (value << 7) | (c & 0x7F);
    if ((c & 0x80) == 0)
      break;
  }
  return value;
}

void ReadMpc(AudioStream& stream, std::int64_t streamLength, AudioInfo& info)
{
  static constexpr unsigned Rates[8] = {44100, 48000, 37800, 32000, 0, 0, 0, 0};
  unsigned char head[WindowSize];
  const std::size_t got = stream.ReadAt(0, reinterpret_cast<char*>(head), sizeof head);
  if (got >= 4 && std::memcmp(head, "MPCK", 4) == 0) {
    // Packets: a two-letter key, a size (its own bytes and the key's
    // included), the data; the stream header is "SH".
    std::size_t at = 4;
    while (at + 3 <= got) {
      const std::size_t key = at;
      std::size_t pos = at + 2;
      const std::uint64_t packet = Sv8Number(head, got, pos);
      if (packet < pos - key || packet > got - key)
        return;
      const std::size_t end = key + static_cast<std::size_t>(packet);
      if (std::memcmp(head + key, "SH", 2) == 0) {
        pos += 4; // the CRC
        if (end <= pos + 1 || end - pos <= 5)
          return;
        ++pos; // the version
        const std::uint64_t samples = Sv8Number(head, end, pos);
        const std::uint64_t silence = Sv8Number(head, end, pos);
        if (pos + 2 > end)
          return;
        const unsigned flags = BigEndian16(head + pos);
        const unsigned rate = Rates[(flags >> 13) & 7];
        const unsigned channels = ((flags >> 4) & 0x0F) + 1;
        SetFromSamples(samples > silence ? samples - silence : 0, rate, channels, streamLength, info);
        LengthFromSamples(samples, info);
        return;
      }
      if (std::memcmp(head + key, "SE", 2) == 0)
        return;
      at = end;
    }
    return;
  }
  if (got < 56)
    return;
  if (std::memcmp(head, "MP+", 3) == 0) {
    if ((head[3] & 15) < 7)
      return;
    const std::uint32_t frames = LittleEndian32(head + 4);
    const unsigned rate = Rates[(LittleEndian32(head + 8) >> 16) & 3];
    // The last frame's length that a gapless header gives is left aside,
    // as TagLib and mutagen leave it: some milliseconds.
    SetFromSamples(frames > 0 ? std::uint64_t{frames} * 1152 - 576 : 0, rate, 2, streamLength, info);
    return;
  }
  // SV4 to SV6: the bitrate is in the header.
  const std::uint32_t word = LittleEndian32(head);
  const unsigned version = (word >> 11) & 0x3FF;
  const std::uint32_t frames = version >= 5 ? LittleEndian32(head + 4) : LittleEndian16(head + 6);
  const std::uint64_t samples = frames > 0 ? std::uint64_t{frames} * 1152 - 576 : 0;
  SetFromSamples(samples, 44100, 2, streamLength, info);
  if (samples > 0)
    info.Bitrate = Positive(static_cast<int>((word >> 23) & 0x1FF));
}

// TTA1: its header, then a seek table of each frame's bytes (a frame is
// 256/245 s): a stream shorter than its frames is cut.
void ReadTtaHeader(AudioStream& stream, std::int64_t streamLength, AudioInfo& info)
{
  unsigned char h[22];
  if (stream.ReadAt(0, reinterpret_cast<char*>(h), sizeof h) < 18 || std::memcmp(h, "TTA1", 4) != 0)
    return;
  const unsigned channels = LittleEndian16(h + 6);
  const std::uint32_t rate = LittleEndian32(h + 10);
  const std::uint32_t samples = LittleEndian32(h + 14);
  SetFromSamples(samples, rate, channels, streamLength, info);
  if (rate == 0 || samples == 0)
    return;
  const std::uint64_t frameSamples = std::uint64_t{rate} * 256 / 245;
  const std::uint64_t frames = frameSamples == 0 ? 0 : (samples + frameSamples - 1) / frameSamples;
  // A real seek table is some KiB (an hour is 3,500 frames); a longer one
  // is not summed.
  if (frames == 0 || frames > 65536)
    return;
  const std::int64_t tableAt = 22;
  const std::string table = stream.ReadBlock(tableAt, static_cast<std::size_t>(frames * 4));
  if (table.size() != frames * 4)
    return;
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < table.size(); i += 4)
    bytes += LittleEndian32(reinterpret_cast<const unsigned char*>(table.data() + i));
  NoteTruncated(bytes, streamLength - tableAt - static_cast<std::int64_t>(table.size()) - 4, info);
}

} // namespace

void ReadApeFile(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info)
{
  info.Format = "ape";
  const ApeTagPlace tag = ReadApeTag(stream, options, info);
  if (properties)
    ReadMac(stream, StreamEnd(stream, tag.Start), info);
}

void ReadWavPack(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info)
{
  info.Format = "wavpack";
  const ApeTagPlace tag = ReadApeTag(stream, options, info);
  if (properties)
    ReadWavPackBlocks(stream, StreamEnd(stream, tag.Start), info);
}

void ReadMusepack(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info)
{
  info.Format = "musepack";
  const ApeTagPlace tag = ReadApeTag(stream, options, info);
  if (properties)
    ReadMpc(stream, StreamEnd(stream, tag.Start), info);
}

void ReadTta(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info)
{
  info.Format = "tta";
  if (properties)
    ReadTtaHeader(stream, StreamEnd(stream, -1), info);
}

} // namespace melvanta
