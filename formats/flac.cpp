#include "formats/flac.h"

#include "formats/audio_stream.h"
#include "formats/reader_common.h"
#include "list/tag_values.h"
#include "formats/xiph_comment.h"
#include "formats/id3v1.h"
#include "runtime/byte_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace melvanta {

bool ParseFlacStreamInfo(std::string_view body, FlacStreamInfo& out)
{
  if (body.size() < 18)
    return false;
  const auto* b = reinterpret_cast<const unsigned char*>(body.data());
  out.MinBlock = BigEndian16(b);
  out.MaxBlock = BigEndian16(b + 2);
  out.MinFrame = BigEndian24(b + 4);
  out.MaxFrame = BigEndian24(b + 7);
  out.SampleRate = BigEndian24(b + 10) >> 4;
  out.Channels = ((b[12] >> 1) & 7) + 1;
  out.BitsPerSample = (((b[12] & 1u) << 4) | (b[13] >> 4u)) + 1u;
  out.Samples = (std::uint64_t{b[13] & 0x0Fu} << 32) | BigEndian32(b + 14);
  return true;
}

void SetFlacStreamFields(const FlacStreamInfo& streamInfo, std::int64_t audioBytes, std::int64_t fileBytes,
                         AudioInfo& info)
{
  info.SampleRate = streamInfo.SampleRate > 0 ? static_cast<std::int32_t>(streamInfo.SampleRate) : -1;
  info.Channels = static_cast<std::int32_t>(streamInfo.Channels);
  LengthFromSamples(streamInfo.Samples, info);
  if (streamInfo.Samples == 0 || streamInfo.SampleRate == 0 || audioBytes <= 0)
    return;
  const double millis = static_cast<double>(streamInfo.Samples) * 1000.0 / streamInfo.SampleRate;
  // Bytes per millisecond are kbit/s over 8; never more than the whole file
  // could carry in that time.
  if (audioBytes <= fileBytes)
    info.Bitrate = Positive(TruncatedToInt(static_cast<double>(audioBytes) * 8.0 / millis + 0.5));
}

namespace {

// A metadata block's body, read as a comment's bytes.
class BlockBytes : public CommentBytes {
public:
  BlockBytes(AudioStream& stream, std::int64_t start, std::int64_t size)
      : stream_(stream), start_(start), size_(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)))
  {
  }
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t position, char* out, std::size_t length) override
  {
    if (position >= size_)
      return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - position));
    return stream_.ReadAt(start_ + static_cast<std::int64_t>(position), out, length);
  }
  bool Keep(std::size_t count) override { return stream_.Keep(count); }

private:
  AudioStream& stream_;
  const std::int64_t start_;
  const std::uint64_t size_;
};

// The CRC of each byte value, for a polynomial of `bits` bits (the top
// one implied): a byte at a time rather than a bit, for the last frames
// are checked over some KiB.
template <unsigned Bits>
constexpr std::array<std::uint16_t, 256> CrcTable(unsigned polynomial)
{
  constexpr unsigned top = 1u << (Bits - 1);
  constexpr unsigned mask = (1u << Bits) - 1;
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << (Bits - 8);
    for (int k = 0; k < 8; ++k)
      crc = (crc & top) != 0 ? ((crc << 1) ^ polynomial) & mask : (crc << 1) & mask;
    table[byte] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr auto Crc8Table = CrcTable<8>(0x07);
constexpr auto Crc16Table = CrcTable<16>(0x8005);

unsigned char Crc8(const unsigned char* b, std::size_t n)
{
  unsigned crc = 0;
  for (std::size_t i = 0; i < n; ++i)
    crc = Crc8Table[crc ^ b[i]];
  return static_cast<unsigned char>(crc);
}

// A frame's CRC-16 over its bytes and the CRC itself: 0 for a whole frame.
unsigned Crc16(const unsigned char* b, std::size_t n)
{
  unsigned crc = 0;
  for (std::size_t i = 0; i < n; ++i)
    crc = ((crc << 8) & 0xFFFF) ^ Crc16Table[(crc >> 8) ^ b[i]];
  return crc;
}

struct FrameHeader {
  std::uint64_t First = 0;  ///< the number of its first sample
  std::uint32_t Block = 0;  ///< samples it holds
  std::uint64_t Number = 0; ///< the frame's or first sample's number as coded
};

// The frame header at `b` (`n` bytes there), checked by its CRC-8 and
// against STREAMINFO: its size, or 0 when none starts there.
std::size_t ParseFrameHeader(const unsigned char* b, std::size_t n, const FlacStreamInfo& info, FrameHeader& out)
{
  if (n < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8)
    return 0;
  const bool variable = (b[1] & 1) != 0;
  const unsigned blockCode = b[2] >> 4;
  const unsigned rateCode = b[2] & 15;
  const unsigned assignment = b[3] >> 4;
  const unsigned sizeCode = (b[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || assignment > 10 || sizeCode == 3 || (b[3] & 1) != 0)
    return 0;
  if (info.Channels != 0 && (assignment < 8 ? assignment + 1 : 2) != info.Channels)
    return 0;
  constexpr unsigned bits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
  if (sizeCode != 0 && bits[sizeCode] != info.BitsPerSample)
    return 0;
  // The number, coded as UTF-8 is, to 36 bits.
  std::size_t i = 4;
  std::uint64_t number = b[i++];
  int extra = 0;
  for (unsigned mask = 0x80; extra < 7 && (number & mask) != 0; mask >>= 1)
    ++extra;
  if (extra == 1 || extra == 7 || (extra == 6 && !variable))
    return 0;
  if (extra > 0) {
    number &= 0x7Fu >> extra;
    --extra;
  }
  for (int k = 0; k < extra; ++k, ++i) {
    if (i >= n || (b[i] & 0xC0) != 0x80)
      return 0;
    number = number << 6 | (b[i] & 0x3Fu);
  }
  std::uint32_t block = 0;
  if (blockCode == 1)
    block = 192;
  else if (blockCode <= 5)
    block = 576u << (blockCode - 2);
  else if (blockCode >= 8)
    block = 256u << (blockCode - 8);
  else if (blockCode == 6) {
    if (i >= n)
      return 0;
    block = b[i++] + 1u;
  } else if (blockCode == 7) {
    if (i + 1 >= n)
      return 0;
    block = (static_cast<std::uint32_t>(b[i]) << 8 | b[i + 1]) + 1u;
    i += 2;
  }
  i += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
  if (i >= n || Crc8(b, i) != b[i])
    return 0;
  out.Number = number;
  out.Block = block;
  out.First = variable ? number : number * (info.MaxBlock > 0 ? info.MaxBlock : block);
  return i + 1;
}

// How far a damaged metadata walk searches for the first frame.
constexpr std::int64_t MaxFrameSearch = std::int64_t{4} << 20;
// How far back the last frame is searched for when no window's worth
// holds its header.
constexpr std::int64_t MaxLastFrameSearch = std::int64_t{1} << 20;
// The first, shorter look back: the last frame of most files, a partial
// block, lies within it.
constexpr std::int64_t FirstLastFrameSearch = 4 * 1024;

// The first frame (the one numbered 0) from `from` on: its offset, or -1.
std::int64_t FindFirstFrame(AudioStream& stream, std::int64_t from, std::int64_t end, const FlacStreamInfo& info)
{
  constexpr std::size_t chunk = WindowSize;
  unsigned char buffer[chunk];
  const std::int64_t limit = std::min(end, from + MaxFrameSearch);
  for (std::int64_t at = from; at < limit; at += static_cast<std::int64_t>(chunk) - 32) {
    const std::size_t got = stream.ReadAt(at, reinterpret_cast<char*>(buffer), chunk);
    if (got < 6)
      return -1;
    for (std::size_t i = 0; i < got; ++i) {
      FrameHeader header;
      if (buffer[i] == 0xFF && ParseFrameHeader(buffer + i, got - i, info, header) > 0 && header.Number == 0)
        return at + static_cast<std::int64_t>(i);
    }
    if (got < chunk)
      return -1;
  }
  return -1;
}

// The samples the audio from `start` to `end` holds, by its last frame: up
// to the end of that frame when its CRC-16 shows it whole, else up to its
// start; -1 when no frame is found. `block` gets the last frame's size.
std::int64_t SamplesHeld(AudioStream& stream, std::int64_t start, std::int64_t end, const FlacStreamInfo& info,
                         std::uint32_t& block)
{
  // Kept from file to file, its bytes read over rather than zeroed first;
  // let go when a rare file grew it past a window's size.
  thread_local std::vector<unsigned char> buffer;
  struct Trim {
    std::vector<unsigned char>& Buffer;
    ~Trim()
    {
      if (Buffer.capacity() > WindowSize)
        std::vector<unsigned char>().swap(Buffer);
    }
  } trim{buffer};
  for (std::int64_t span = FirstLastFrameSearch;;
       span = span < static_cast<std::int64_t>(WindowSize) ? static_cast<std::int64_t>(WindowSize)
                                                          : std::min(span * 8, MaxLastFrameSearch)) {
    const std::int64_t from = std::max(start, end - span);
    buffer.resize(static_cast<std::size_t>(end - from));
    buffer.resize(stream.ReadAt(from, reinterpret_cast<char*>(buffer.data()), buffer.size()));
    std::vector<std::pair<std::size_t, FrameHeader>> frames;
    for (std::size_t i = 0; i + 6 <= buffer.size(); ++i) {
      const void* sync = std::memchr(buffer.data() + i, 0xFF, buffer.size() - 5 - i);
      if (sync == nullptr)
        break;
      i = static_cast<std::size_t>(static_cast<const unsigned char*>(sync) - buffer.data());
      FrameHeader header;
      if (ParseFrameHeader(buffer.data() + i, buffer.size() - i, info, header) > 0 &&
          (info.Samples == 0 || header.First < info.Samples))
        frames.emplace_back(i, header);
    }
    // The last few candidates: one of them ends the file when it is whole;
    // a sync pattern in a frame's data is rarely a header by its CRC-8 too.
    constexpr std::size_t few = 4;
    for (std::size_t k = frames.size(); k > 0 && k + few > frames.size(); --k) {
      const auto& [offset, header] = frames[k - 1];
      if (Crc16(buffer.data() + offset, buffer.size() - offset) == 0) {
        block = header.Block;
        return static_cast<std::int64_t>(header.First + header.Block);
      }
    }
    // The first look decides only what a window's worth would decide the
    // same: fewer candidates leave earlier ones to be tried.
    if (span < static_cast<std::int64_t>(WindowSize) && from > start && frames.size() < few)
      continue;
    if (!frames.empty()) {
      block = frames.back().second.Block;
      return static_cast<std::int64_t>(frames.back().second.First);
    }
    if (from == start || span >= MaxLastFrameSearch)
      return -1;
  }
}

std::string Missing(std::uint64_t held, std::uint64_t total)
{
  const auto percent = std::clamp<std::uint64_t>((total - held) * 100 / total, 1, 100);
  return "truncated: " + std::to_string(percent) + "% of the audio missing";
}

// A FLAC stream's metadata blocks from `start`, walked here rather than by
// TagLib, which reads every block whole (pictures and padding included):
// STREAMINFO and the Vorbis comment are read, a picture's parts measured.
// False when no stream starts there.
bool ReadFlacBlocks(AudioStream& stream, std::int64_t start, bool properties, AudioInfo& info)
{
  char marker[4];
  if (stream.ReadAt(start, marker, 4) != 4 || std::memcmp(marker, "fLaC", 4) != 0)
    return false;
  const std::int64_t length = stream.Length();
  std::int64_t position = start + 4;
  FlacStreamInfo streamInfo;
  bool haveStreamInfo = false;
  bool commentRead = false;
  bool tagDamaged = false;
  bool walked = false; // to the block marked last
  while (position + 4 <= length) {
    unsigned char header[4];
    if (stream.ReadAt(position, reinterpret_cast<char*>(header), 4) != 4)
      break;
    const int type = header[0] & 0x7F;
    const bool last = (header[0] & 0x80) != 0;
    const std::int64_t size = BigEndian24(header + 1);
    if (position == start + 4 && type != 0)
      return false; // not FLAC after all
    if (type == 127 || position + 4 + size > length) {
      tagDamaged = true; // cut short or lying: what came before stays
      break;
    }
    if (type == 0 && !haveStreamInfo) {
      char body[34];
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size, 34));
      haveStreamInfo = stream.ReadAt(position + 4, body, count) == count &&
                       ParseFlacStreamInfo(std::string_view(body, count), streamInfo);
    } else if (type == 4 && !commentRead) {
      BlockBytes bytes(stream, position + 4, size);
      const CommentEnd end = ReadVorbisComment(bytes, info);
      tagDamaged = tagDamaged || end == CommentEnd::Cut;
      commentRead = true;
    } else if (type == 6) {
      BlockBytes bytes(stream, position + 4, size);
      if (PictureBlockFits(bytes))
        info.Cover = true;
      else
        tagDamaged = true;
    }
    position += 4 + size;
    if (last) {
      walked = true;
      break;
    }
  }
  if (!properties)
    return true;
  char tag[3];
  const bool trailer = length >= TrailerSize && stream.ReadAt(length - TrailerSize, tag, 3) == 3 &&
                       std::memcmp(tag, "TAG", 3) == 0;
  const std::int64_t end = length - (trailer ? TrailerSize : 0);
  if (!haveStreamInfo) {
    if (tagDamaged)
      info.Damage = "tag damaged";
    return true;
  }
  // Where the walk was cut short, the audio starts at its first frame, not
  // where a damaged block's size points.
  std::int64_t audio = walked ? position : FindFirstFrame(stream, start + 4 + 38, end, streamInfo);
  if (audio >= 0 && audio < end) {
    std::uint32_t block = 0;
    const std::int64_t held = SamplesHeld(stream, audio, end, streamInfo, block);
    FlacStreamInfo present = streamInfo;
    if (held >= 0 && streamInfo.Samples > 0 && static_cast<std::uint64_t>(held) + block < streamInfo.Samples) {
      // More than the frame the file ends in is missing.
      info.Damage = Missing(static_cast<std::uint64_t>(held), streamInfo.Samples);
      present.Samples = static_cast<std::uint64_t>(held);
    }
    SetFlacStreamFields(present, end - audio, length, info);
    if (present.Samples != streamInfo.Samples) {
      LengthFromSamples(streamInfo.Samples, info);
      info.LengthExact = false;
    }
  } else {
    // No frame at all: the file ends before its audio.
    SetFlacStreamFields(streamInfo, 0, length, info);
    if (streamInfo.Samples > 0) {
      info.Damage = Missing(0, streamInfo.Samples);
      info.LengthExact = false;
    }
  }
  if (info.Damage.empty() && tagDamaged)
    info.Damage = "tag damaged";
  return true;
}

} // namespace

void ReadFlac(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info)
{
  info.Format = "flac";
  if (ReadFlacBlocks(stream, 0, properties, info))
    return;
  // Bytes before the stream's marker that no tag accounts for: the marker
  // is looked for in the first window, followed by a STREAMINFO header.
  char head[WindowSize];
  const std::size_t got = stream.ReadAt(0, head, sizeof head);
  const std::string_view view(head, got);
  for (std::size_t at = view.find("fLaC", 1); at != std::string_view::npos; at = view.find("fLaC", at + 1))
    if (at + 8 <= got && (head[at + 4] & 0x7F) == 0 && ReadFlacBlocks(stream, static_cast<std::int64_t>(at), properties, info))
      return;
}

} // namespace melvanta
