#include "formats/ogg.h"

#include "formats/audio_stream.h"
#include "formats/reader_common.h"
#include "formats/xiph_comment.h"
#include "runtime/byte_order.h"

#include <taglib/flacproperties.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

namespace {

// The first packet of an Ogg stream tells its codec.
enum class OggCodec { Unknown, Vorbis, Flac, Opus, Speex };

OggCodec OggCodecOf(AudioStream& stream)
{
  char page[27 + 255 + 8];
  const std::size_t got = stream.ReadAt(0, page, sizeof page);
  if (got < 28 || std::memcmp(page, "OggS", 4) != 0)
    return OggCodec::Unknown;
  const std::size_t start = 27 + static_cast<unsigned char>(page[26]);
  if (got < start + 8)
    return OggCodec::Unknown;
  const std::string_view packet(page + start, got - start);
  if (packet.substr(0, 7) == "\x01vorbis")
    return OggCodec::Vorbis;
  if (packet.substr(0, 5) == "\x7F" "FLAC")
    return OggCodec::Flac;
  if (packet.substr(0, 8) == "OpusHead")
    return OggCodec::Opus;
  if (packet.substr(0, 8) == "Speex   ")
    return OggCodec::Speex;
  return OggCodec::Unknown;
}

// Ogg Vorbis, Opus, Speex and FLAC are read here rather than by TagLib's Ogg
// File classes, whose XiphComment decodes every picture in the comment (a cover
// is some hundred KiB of base64) when a cover's presence is all the list
// needs. What is read follows TagLib 1.13 step by step, so that the fields
// come out as its File and Properties classes give them: the pages as
// Ogg::File reads them, the packets as it assembles them, the comment parsed
// by its XiphComment without the pictures, the properties computed as its
// Properties classes compute them.

// Pages walked for the header packets: a cover of some MiB in pages of 4 KiB.
constexpr std::size_t MaxOggPages = 8192;
// How far from the end the last page is searched for: a page is at most
// 64 KiB, the rest room for a tag appended to the file. TagLib would search
// the whole file, and a page found that far back gives no true length.
constexpr std::int64_t OggTailSearch = std::int64_t{1} << 20;

// An Ogg page's header, as Ogg::PageHeader reads it.
struct OggPage {
  std::int64_t Offset = 0;
  std::int64_t Granule = 0;
  std::int64_t DataSize = 0;
  unsigned HeaderSize = 0; // 27 and the lacing values
  unsigned FirstPacket = 0;
  unsigned PacketCount = 0;
  bool LastPacketCompleted = false;
  bool LastOfStream = false;
  // The index of the first packet of the page after this one.
  unsigned NextPacket() const { return FirstPacket + PacketCount - (LastPacketCompleted ? 0 : 1); }
};

// The page at `offset`: false where TagLib finds no valid page. The sizes
// of its packets to `sizes` when given.
bool ReadOggPage(AudioStream& stream, std::int64_t offset, OggPage& page, std::vector<std::int64_t>* sizes = nullptr)
{
  unsigned char header[27 + 255];
  if (stream.ReadAt(offset, reinterpret_cast<char*>(header), 27) != 27 || std::memcmp(header, "OggS", 4) != 0)
    return false;
  const unsigned segments = header[26];
  if (segments < 1 || stream.ReadAt(offset + 27, reinterpret_cast<char*>(header + 27), segments) != segments)
    return false;
  page = {};
  page.Offset = offset;
  page.LastOfStream = (header[5] & 4) != 0;
  page.Granule = static_cast<std::int64_t>(LittleEndian64(header + 6));
  page.HeaderSize = 27 + segments;
  std::int64_t packet = 0;
  if (sizes != nullptr)
    sizes->clear();
  for (unsigned i = 0; i < segments; ++i) {
    const unsigned lacing = header[27 + i];
    page.DataSize += lacing;
    packet += lacing;
    if (lacing < 255) {
      ++page.PacketCount;
      if (sizes != nullptr)
        sizes->push_back(packet);
      packet = 0;
    }
  }
  page.LastPacketCompleted = packet == 0;
  if (!page.LastPacketCompleted) {
    ++page.PacketCount;
    if (sizes != nullptr)
      sizes->push_back(packet);
  }
  return true;
}

// A packet's bytes.
struct OggPacket {
  std::unique_ptr<char[]> Bytes;
  std::size_t Room = 0;
  std::size_t Size = 0;
  std::string_view View() const { return {Bytes.get(), Size}; }
};

// The packets of an Ogg stream as Ogg::File::packet gives them: the pages
// are read as far as the packet asked for, in the order TagLib asks, for a
// page that ends the stream makes that one ask fail.
class OggPackets {
public:
  explicit OggPackets(AudioStream& stream) : stream_(stream), length_(stream.Length()) {}

  // Packet `i`'s bytes; false when TagLib gives none, or the budget refuses.
  bool Read(unsigned i, OggPacket& out)
  {
    out.Size = 0;
    const std::int64_t size = Size(i);
    if (size <= 0)
      return size == 0 && !pieces_.empty();
    // Made room for once, its size known: a cover is some hundred KiB.
    if (!stream_.Keep(static_cast<std::size_t>(size)))
      return false;
    if (out.Room < static_cast<std::size_t>(size)) {
      out.Bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
      out.Room = static_cast<std::size_t>(size);
    }
    for (const Piece& piece : pieces_) {
      const std::int64_t count = std::clamp<std::int64_t>(length_ - piece.Offset, 0, piece.Size);
      if (count > 0)
        out.Size += stream_.ReadAt(piece.Offset, out.Bytes.get() + out.Size, static_cast<std::size_t>(count));
    }
    return true;
  }

  // Packet `i`'s size as TagLib reads it, without reading it.
  std::int64_t Size(unsigned i)
  {
    if (!Place(i)) {
      pieces_.clear();
      return 0;
    }
    std::int64_t size = 0;
    for (const Piece& piece : pieces_)
      size += std::clamp<std::int64_t>(length_ - piece.Offset, 0, piece.Size);
    return size;
  }

private:
  struct Piece {
    std::int64_t Offset;
    std::int64_t Size;
  };

  // Ogg::File::readPages.
  bool ReadPages(unsigned i)
  {
    while (true) {
      unsigned index = 0;
      std::int64_t offset = 0; // the first "OggS": the codec was told from a page there
      if (!pages_.empty()) {
        index = pages_.back().NextPacket();
        offset = pages_.back().Offset + pages_.back().HeaderSize + pages_.back().DataSize;
      }
      if (index > i)
        return true;
      OggPage page;
      if (pages_.size() >= MaxOggPages || !ReadOggPage(stream_, offset, page))
        return false;
      page.FirstPacket = index;
      pages_.push_back(page);
      if (page.LastOfStream)
        return false;
    }
  }

  // Where packet `i` lies: a part in the page where it starts, then the
  // first packet of each page it goes on into.
  bool Place(unsigned i)
  {
    pieces_.clear();
    if (!ReadPages(i))
      return false;
    // From the page where an earlier packet began (an Ogg FLAC stream's
    // metadata is asked for packet by packet): none of a later one is
    // before it.
    std::size_t k = i >= hintPacket_ ? hint_ : 0;
    while (k < pages_.size() && (i < pages_[k].FirstPacket || i > pages_[k].FirstPacket + pages_[k].PacketCount - 1))
      ++k;
    if (k == pages_.size())
      return false;
    hint_ = k;
    hintPacket_ = i;
    OggPage page;
    if (!ReadOggPage(stream_, pages_[k].Offset, page, &sizes_))
      return false;
    std::int64_t offset = page.Offset + page.HeaderSize;
    for (unsigned j = 0; j < i - pages_[k].FirstPacket; ++j)
      offset += sizes_[j];
    pieces_.push_back({offset, sizes_[i - pages_[k].FirstPacket]});
    while (pages_[k].NextPacket() <= i) {
      if (++k == pages_.size() || !ReadOggPage(stream_, pages_[k].Offset, page, &sizes_))
        return false;
      pieces_.push_back({page.Offset + page.HeaderSize, sizes_.front()});
    }
    return true;
  }

  AudioStream& stream_;
  const std::int64_t length_;
  std::vector<OggPage> pages_;
  std::vector<Piece> pieces_;
  std::vector<std::int64_t> sizes_;
  std::size_t hint_ = 0;
  unsigned hintPacket_ = 0;
};

// The last page's offset as File::rfind("OggS") finds it: backwards from
// the end in blocks of 1024 bytes, the first ending 4 bytes past it, a
// match across two blocks not seen. -1 when there is none in the tail.
std::int64_t LastOggPage(AudioStream& stream)
{
  constexpr std::int64_t block = 1024;
  const std::int64_t length = stream.Length();
  std::int64_t offset = length + 4;
  std::int64_t size = block;
  char buffer[block];
  while (true) {
    if (offset > size) {
      offset -= size;
    } else {
      size = offset;
      offset = 0;
    }
    if (size == 0 || offset + size <= length - OggTailSearch)
      return -1;
    const std::size_t got = stream.ReadAt(offset, buffer, static_cast<std::size_t>(size));
    if (got == 0)
      return -1;
    // The last "OggS" wholly inside the block.
    for (std::size_t end = got >= 4 ? got - 3 : 0; end > 0;) {
      const auto* found = static_cast<const char*>(::memrchr(buffer, 'O', end));
      if (found == nullptr)
        break;
      if (std::memcmp(found, "OggS", 4) == 0)
        return offset + (found - buffer);
      end = static_cast<std::size_t>(found - buffer);
    }
  }
}

// The length and bitrate as the Vorbis, Opus and Speex Properties classes
// compute them from the first and last pages' positions, `skip` samples
// less, at `rate` per second: the file's bytes less those of the first
// `headers` packets.
void OggLength(AudioStream& stream, OggPackets& packets, std::int64_t skip, int rate, unsigned headers,
               int& lengthMillis, int& bitrate)
{
  OggPage first;
  OggPage last;
  const std::int64_t lastOffset = LastOggPage(stream);
  if (!ReadOggPage(stream, 0, first) || lastOffset < 0 || !ReadOggPage(stream, lastOffset, last))
    return;
  const long long start = first.Granule;
  const long long end = last.Granule;
  if (start < 0 || end < 0 || rate <= 0)
    return;
  const long long frameCount = end - start - skip;
  if (frameCount <= 0)
    return;
  const double length = static_cast<double>(frameCount) * 1000.0 / rate;
  long fileLengthWithoutOverhead = stream.Length();
  for (unsigned i = 0; i < headers; ++i)
    fileLengthWithoutOverhead -= static_cast<long>(packets.Size(i));
  lengthMillis = TruncatedToInt(length + 0.5);
  bitrate = TruncatedToInt(static_cast<double>(fileLengthWithoutOverhead) * 8.0 / length + 0.5);
}

// An Ogg FLAC stream, read as Ogg::FLAC::File reads it: its metadata
// blocks a packet each, STREAMINFO first, to the block marked last.
void ReadOggFlac(AudioStream& stream, bool properties, AudioInfo& info)
{
  OggPackets packets(stream);
  OggPacket packet;
  unsigned index = 0;
  packets.Read(index, packet);
  std::string_view block = packet.View();
  if (block.empty())
    return;
  if (block.substr(0, 4) != "fLaC") {
    // The mapping of FLAC 1.1.1 and later: a header, then the first block.
    if (block.size() < 13 || block[0] != '\x7F' || block.substr(1, 4) != "FLAC" || (block[5] != 1 && block[6] != 0) ||
        block.substr(9, 4) != "fLaC")
      return;
    block = block.substr(13);
  } else {
    packets.Read(++index, packet);
    block = packet.View();
  }
  auto header = [&](bool& last, std::uint32_t& length) {
    last = (block[0] & 0x80) != 0;
    length = BigEndian24(reinterpret_cast<const unsigned char*>(block.data()) + 1);
    return block[0] & 0x7F;
  };
  if (block.size() < 4)
    return;
  bool last = false;
  std::uint32_t length = 0;
  if (header(last, length) != 0)
    return;
  long overhead = length;
  const std::string_view streamInfo = block.substr(4, length);
  const TagLib::ByteVector streamInfoData(streamInfo.data(), static_cast<unsigned int>(streamInfo.size()));
  std::string comment;
  bool hasComment = false;
  while (!last) {
    packets.Read(++index, packet);
    block = packet.View();
    if (block.size() < 4)
      return;
    const int type = header(last, length);
    overhead += length;
    if (type == 4) {
      comment.assign(block.substr(4, length));
      hasComment = true;
    }
  }
  packet = {};
  if (hasComment)
    ReadOggComment(comment, info);
  if (properties) {
    const TagLib::FLAC::Properties p(streamInfoData, stream.Length() - overhead, TagLib::AudioProperties::Average);
    ReadProperties(&p, info);
    LengthFromSamples(p.sampleFrames(), info);
  }
}

// An Ogg Vorbis, Opus or Speex stream, read as Vorbis::File, Opus::File and
// Speex::File read it: their packets in their order, the same checks.
void ReadOggStream(AudioStream& stream, OggCodec codec, bool properties, AudioInfo& info)
{
  OggPackets packets(stream);
  OggPacket headPacket;
  OggPacket commentPacket;
  switch (codec) {
  case OggCodec::Vorbis:
    if (!packets.Read(1, commentPacket) || commentPacket.View().substr(0, 7) != "\x03vorbis")
      return;
    ReadOggComment(commentPacket.View().substr(7), info);
    break;
  case OggCodec::Opus:
    if (!packets.Read(0, headPacket) || headPacket.View().substr(0, 8) != "OpusHead" ||
        !packets.Read(1, commentPacket) || commentPacket.View().substr(0, 8) != "OpusTags")
      return;
    ReadOggComment(commentPacket.View().substr(8), info);
    break;
  case OggCodec::Speex:
    if (!packets.Read(0, headPacket) || headPacket.View().substr(0, 8) != "Speex   ")
      return;
    packets.Read(1, commentPacket);
    ReadOggComment(commentPacket.View(), info);
    break;
  case OggCodec::Flac:
  case OggCodec::Unknown: return;
  }
  if (!properties)
    return;
  commentPacket = {};
  int lengthMillis = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int channels = 0;
  if (codec == OggCodec::Vorbis) {
    packets.Read(0, headPacket);
    const std::string_view head = headPacket.View();
    if (head.size() < 28 || head.substr(0, 7) != "\x01vorbis") {
      SetStreamFields(0, 0, 0, 0, info);
      return;
    }
    channels = static_cast<unsigned char>(head[11]);
    sampleRate = static_cast<int>(LittleEndianAt(head, 12));
    const int maximum = static_cast<int>(LittleEndianAt(head, 16));
    const int nominal = static_cast<int>(LittleEndianAt(head, 20));
    const int minimum = static_cast<int>(LittleEndianAt(head, 24));
    OggLength(stream, packets, 0, sampleRate, 3, lengthMillis, bitrate);
    if (bitrate == 0 && nominal > 0)
      bitrate = static_cast<int>(nominal / 1000.0 + 0.5);
    if (minimum > 0 && minimum == maximum)
      info.Mode = BitrateMode::Cbr;
  } else if (codec == OggCodec::Opus) {
    const std::string_view head = headPacket.View(); // packet 0, as TagLib reads it again
    channels = head.size() > 9 ? static_cast<unsigned char>(head[9]) : 0;
    sampleRate = 48000;
    const auto preSkip = static_cast<unsigned short>(LittleEndianAt(head, 10, 2));
    OggLength(stream, packets, preSkip, 48000, 2, lengthMillis, bitrate);
  } else {
    const std::string_view head = headPacket.View();
    if (head.size() >= 64) {
      sampleRate = static_cast<int>(LittleEndianAt(head, 36));
      channels = static_cast<int>(LittleEndianAt(head, 48));
      const int nominal = static_cast<int>(LittleEndianAt(head, 52));
      OggLength(stream, packets, 0, sampleRate, 2, lengthMillis, bitrate);
      if (bitrate == 0 && nominal > 0)
        bitrate = static_cast<int>(nominal / 1000.0 + 0.5);
    }
  }
  SetStreamFields(lengthMillis, bitrate, sampleRate, channels, info);
}

} // namespace

void ReadOgg(AudioStream& stream, bool properties, AudioInfo& info)
{
  const OggCodec codec = OggCodecOf(stream);
  switch (codec) {
  case OggCodec::Vorbis: info.Format = "vorbis"; break;
  case OggCodec::Flac: info.Format = "flac"; break;
  case OggCodec::Opus: info.Format = "opus"; break;
  case OggCodec::Speex: info.Format = "speex"; break;
  case OggCodec::Unknown: return;
  }
  if (codec == OggCodec::Flac)
    ReadOggFlac(stream, properties, info);
  else
    ReadOggStream(stream, codec, properties, info);
}

} // namespace melvanta
