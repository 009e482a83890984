#include "formats/ogg.h"

#include "formats/audio_stream.h"
#include "formats/flac.h"
#include "formats/reader_common.h"
#include "list/tag_values.h"
#include "formats/xiph_comment.h"
#include "runtime/byte_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

namespace {

enum class OggCodec { Unknown, Vorbis, Flac, Opus, Speex };

OggCodec CodecOf(std::string_view packet)
{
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

// Pages walked for the header packets: a cover of some MiB in pages of
// 4 KiB. What the pages before the cap held stays.
constexpr unsigned MaxOggPages = 8192;
// How far from the end the last page is searched for: a page is at most
// 64 KiB, the rest room for a tag appended to the file, or another
// stream's pages after the audio's last.
constexpr std::int64_t OggTailSearch = std::int64_t{1} << 20;
// A granule position of all ones: no packet ends on the page.
constexpr std::uint64_t NoGranule = ~std::uint64_t{0};

struct OggPage {
  std::int64_t Offset = 0;
  std::uint64_t Granule = 0;
  std::uint32_t Serial = 0;
  unsigned char Flags = 0;
  unsigned Segments = 0;
  unsigned char Lacing[255] = {};
  std::int64_t DataSize = 0;
  bool Continued() const { return (Flags & 1) != 0; }
  bool First() const { return (Flags & 2) != 0; }
  bool Last() const { return (Flags & 4) != 0; }
  std::int64_t DataStart() const { return Offset + 27 + Segments; }
  std::int64_t End() const { return DataStart() + DataSize; }
};

// The page header at `offset`; false where none is (a page of another
// version of the format included). With `alone`, the page's body is not
// wanted: the header is read in one read of its own, unless a window holds it.
bool ReadOggPage(AudioStream& stream, std::int64_t offset, OggPage& page, bool alone = false)
{
  // A page of 4 KiB, as encoders write, has some 16 lacing values: they come
  // with the header's read, more in a read of their own.
  constexpr std::size_t PeekedLacing = 64;
  unsigned char header[27 + 255];
  if (alone) {
    const std::size_t got = stream.Peek(offset, reinterpret_cast<char*>(header), 27 + PeekedLacing);
    if (got < 27 || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
      return false;
    const std::size_t lacing = header[26];
    if (got < 27 + lacing &&
        (got < 27 + PeekedLacing || stream.Peek(offset + 27 + static_cast<std::int64_t>(PeekedLacing),
                                                reinterpret_cast<char*>(header) + 27 + PeekedLacing,
                                                lacing - PeekedLacing) != lacing - PeekedLacing))
      return false;
  } else if (stream.ReadAt(offset, reinterpret_cast<char*>(header), 27) != 27 || std::memcmp(header, "OggS", 4) != 0 ||
             header[4] != 0) {
    return false;
  }
  page.Offset = offset;
  page.Flags = header[5];
  page.Granule = LittleEndian64(header + 6);
  page.Serial = LittleEndian32(header + 14);
  page.Segments = header[26];
  if (alone)
    std::memcpy(page.Lacing, header + 27, page.Segments);
  else if (stream.ReadAt(offset + 27, reinterpret_cast<char*>(page.Lacing), page.Segments) != page.Segments)
    return false;
  page.DataSize = 0;
  for (unsigned i = 0; i < page.Segments; ++i)
    page.DataSize += page.Lacing[i];
  return true;
}

// The packets of one stream, its pages walked as far as a read asks: a
// comment that floods stops before the pages after it are walked.
class OggPackets {
public:
  OggPackets(AudioStream& stream, std::uint32_t serial) : stream_(stream), serial_(serial) {}

  struct Piece {
    std::int64_t Offset;   // in the file
    std::uint64_t Start;   // in the packet
    std::int64_t Size;
  };
  struct Packet {
    std::vector<Piece> Pieces;
    std::uint64_t Size = 0;
    bool Complete = false;
  };

  // Packet `i`, walked to its end or as far as the pages go; null when
  // the stream has no such packet.
  // Only where its pieces lie is wanted: the pages' bodies are not read.
  const Packet* Whole(std::size_t i)
  {
    while ((packets_.size() <= i || !packets_[i].Complete) && Walk(true)) {
    }
    return i < packets_.size() ? &packets_[i] : nullptr;
  }

  // Packet `i` walked until it holds `bytes` bytes, or ends; the bytes from
  // `from` on are to be read. Past the first of them a page is walked by its
  // header alone (a comment's cover passed over), its body read where
  // wanted.
  const Packet* AtLeast(std::size_t i, std::uint64_t bytes, std::uint64_t from = 0)
  {
    while ((packets_.size() <= i || (!packets_[i].Complete && packets_[i].Size < bytes)) &&
           Walk(packets_.size() > i && packets_[i].Size < from)) {
    }
    return i < packets_.size() ? &packets_[i] : nullptr;
  }

  std::size_t Read(const Packet& packet, std::uint64_t position, char* out, std::size_t length)
  {
    std::size_t got = 0;
    auto piece = std::upper_bound(packet.Pieces.begin(), packet.Pieces.end(), position,
                                  [](std::uint64_t at, const Piece& p) { return at < p.Start; });
    if (piece == packet.Pieces.begin())
      return 0;
    for (--piece; piece != packet.Pieces.end() && got < length; ++piece) {
      const std::uint64_t skip = position + got - piece->Start;
      if (skip >= static_cast<std::uint64_t>(piece->Size))
        continue;
      const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(length - got, static_cast<std::uint64_t>(piece->Size) - skip));
      const std::size_t read = stream_.ReadAt(piece->Offset + static_cast<std::int64_t>(skip), out + got, count);
      got += read;
      if (read < count)
        break;
    }
    return got;
  }

  /// Where the audio starts: the end of header packet `count` - 1 (the
  /// codecs begin their audio on a page of its own, whose header is then
  /// the audio's); -1 when the headers are not all whole.
  std::int64_t AudioStart(std::size_t count)
  {
    const Packet* packet = count > 0 ? Whole(count - 1) : nullptr;
    if (packet == nullptr || !packet->Complete || packet->Pieces.empty())
      return -1;
    return packet->Pieces.back().Offset + packet->Pieces.back().Size;
  }

  /// Whether pages of another stream came between this one's.
  bool OtherStreams() const { return otherStreams_; }
  /// Whether the walk stopped at the page cap.
  bool Capped() const { return pages_ >= MaxOggPages; }
  /// The first page of this stream: its granule position.
  std::uint64_t FirstGranule() const { return firstGranule_; }

private:
  // One more page (`alone`: its body not wanted); false when the stream's
  // pages end here.
  bool Walk(bool alone)
  {
    if (ended_ || pages_ >= MaxOggPages)
      return false;
    OggPage page;
    if (!ReadOggPage(stream_, next_, page, alone)) {
      ended_ = true;
      return false;
    }
    ++pages_;
    next_ = page.End();
    if (page.Serial != serial_) {
      otherStreams_ = true;
      return true;
    }
    if (!seen_) {
      seen_ = true;
      firstGranule_ = page.Granule;
    }
    // A packet left open by a page that is missing ends there.
    if (!packets_.empty() && !packets_.back().Complete && !page.Continued())
      packets_.back().Complete = true;
    bool skipping = page.Continued() && (packets_.empty() || packets_.back().Complete);
    std::int64_t at = page.DataStart();
    for (unsigned i = 0; i < page.Segments; ++i) {
      const unsigned lacing = page.Lacing[i];
      if (!skipping) {
        if (packets_.empty() || packets_.back().Complete)
          packets_.emplace_back();
        Packet& packet = packets_.back();
        if (!packet.Pieces.empty() && packet.Pieces.back().Offset + packet.Pieces.back().Size == at)
          packet.Pieces.back().Size += lacing;
        else
          packet.Pieces.push_back({at, packet.Size, lacing});
        packet.Size += lacing;
        packet.Complete = lacing < 255;
      } else if (lacing < 255) {
        skipping = false;
      }
      at += lacing;
    }
    if (page.Last() || page.End() > stream_.Length()) {
      if (!packets_.empty())
        packets_.back().Complete = true;
      ended_ = true;
    }
    return true;
  }

  AudioStream& stream_;
  const std::uint32_t serial_;
  std::vector<Packet> packets_;
  std::int64_t next_ = 0;
  unsigned pages_ = 0;
  bool ended_ = false;
  bool seen_ = false;
  bool otherStreams_ = false;
  std::uint64_t firstGranule_ = 0;
};

// A packet's bytes from `skip` on, as a comment reads them.
class PacketBytes : public CommentBytes {
public:
  PacketBytes(AudioStream& stream, OggPackets& packets, std::size_t index, std::uint64_t skip)
      : stream_(stream), packets_(packets), index_(index), skip_(skip)
  {
  }
  // Until the packet is walked to its end, no more than the file holds
  // after its start: a read past its real end comes back short.
  std::uint64_t Size() const override
  {
    const OggPackets::Packet* packet = packets_.AtLeast(index_, 0);
    if (packet == nullptr)
      return 0;
    if (packet->Complete)
      return packet->Size > skip_ ? packet->Size - skip_ : 0;
    const std::int64_t start = packet->Pieces.empty() ? stream_.Length() : packet->Pieces.front().Offset;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, stream_.Length() - start));
  }
  std::size_t ReadAt(std::uint64_t position, char* out, std::size_t length) override
  {
    const OggPackets::Packet* packet = packets_.AtLeast(index_, skip_ + position + length, skip_ + position);
    return packet == nullptr ? 0 : packets_.Read(*packet, skip_ + position, out, length);
  }
  bool Keep(std::size_t count) override { return stream_.Keep(count); }

private:
  AudioStream& stream_;
  OggPackets& packets_;
  const std::size_t index_;
  const std::uint64_t skip_;
};

// The first bytes of packet `i`, up to `length`.
std::string PacketHead(AudioStream& stream, OggPackets& packets, std::size_t i, std::size_t length)
{
  PacketBytes bytes(stream, packets, i, 0);
  std::string out(length, '\0');
  out.resize(bytes.ReadAt(0, out.data(), length));
  return out;
}

struct StreamStart {
  OggCodec Codec = OggCodec::Unknown;
  std::uint32_t Serial = 0;
  bool Ogg = false; // the file starts with a page
};

// The streams begin with a page each before any other page: the first of
// them in a codec we read.
StreamStart FirstAudioStream(AudioStream& stream)
{
  StreamStart found;
  std::int64_t offset = 0;
  for (unsigned pages = 0; pages < MaxOggPages; ++pages) {
    OggPage page;
    if (!ReadOggPage(stream, offset, page) || !page.First())
      break;
    found.Ogg = true;
    char packet[8];
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(8, page.DataSize));
    const std::size_t got = stream.ReadAt(page.DataStart(), packet, count);
    const OggCodec codec = CodecOf(std::string_view(packet, got));
    if (codec != OggCodec::Unknown) {
      found.Codec = codec;
      found.Serial = page.Serial;
      return found;
    }
    offset = page.End();
  }
  return found;
}

// The last page of stream `serial` that ends a packet, searched for
// backwards from the end (with `whole`, the last that the file holds to its
// end); false when the tail holds none.
bool LastOggPage(AudioStream& stream, std::uint32_t serial, OggPage& last, bool whole = false)
{
  const std::int64_t length = stream.Length();
  constexpr auto window = static_cast<std::int64_t>(WindowSize);
  char buffer[WindowSize];
  // Each window overlaps the next one back by a page header, so that none
  // is missed across the seam.
  for (std::int64_t end = length; end > 0 && end > length - OggTailSearch; end -= window - 27) {
    const std::int64_t from = std::max<std::int64_t>(0, end - window);
    const std::size_t got = stream.ReadAt(from, buffer, static_cast<std::size_t>(end - from));
    for (std::size_t limit = got; limit >= 4;) {
      const auto* found = static_cast<const char*>(::memrchr(buffer, 'O', limit - 3));
      if (found == nullptr)
        break;
      const auto at = static_cast<std::size_t>(found - buffer);
      if (std::memcmp(found, "OggS", 4) == 0 && ReadOggPage(stream, from + static_cast<std::int64_t>(at), last) &&
          last.Serial == serial && last.Granule != NoGranule && (!whole || last.End() <= length))
        return true;
      limit = at + 3; // below this one next
    }
    if (from == 0)
      break;
  }
  return false;
}

// The stream's numbers: its header's, the length from its last page
// (`skip` samples less, at `rate` per second, or STREAMINFO's count), the
// bitrate as the audio's bytes over that length, and what its pages show
// cut.
struct StreamNumbers {
  int Rate = 0;
  int Channels = 0;
  std::int64_t Skip = 0;
  std::uint64_t Samples = 0; // STREAMINFO's, for FLAC
  int Nominal = 0;           // bit/s the header gives, 0 for none
  std::size_t Headers = 0;   // the header packets before the audio
};

// The length, in milliseconds (0: unknown), and where the stream's last
// page ends.
struct OggLength {
  double Millis = 0;
  std::int64_t End = -1;
};

// The rate, channels and length, read before the comment, so that no
// comment can cost them.
OggLength SetOggStreamFields(AudioStream& stream, OggPackets& packets, std::uint32_t serial, const StreamNumbers& n,
                             AudioInfo& info)
{
  info.SampleRate = Positive(n.Rate);
  info.Channels = Positive(n.Channels);
  if (n.Rate <= 0)
    return {};
  OggPage last;
  const bool found = LastOggPage(stream, serial, last);
  // A page cut short promises samples the file does not hold: the length is
  // up to the last page it holds whole.
  OggPage held = last;
  const bool heldFound = found && (last.End() <= stream.Length() || LastOggPage(stream, serial, held, true));
  const std::uint64_t start = packets.FirstGranule();
  auto millisTo = [&](const OggPage& page) {
    if (page.Granule <= start || page.Granule - start <= static_cast<std::uint64_t>(n.Skip) ||
        page.Granule >= (std::uint64_t{1} << 62))
      return 0.0;
    return static_cast<double>(page.Granule - start - static_cast<std::uint64_t>(n.Skip)) * 1000.0 / n.Rate;
  };
  double millis = 0;
  if (n.Samples > 0)
    millis = static_cast<double>(n.Samples) * 1000.0 / n.Rate;
  else if (heldFound)
    millis = millisTo(held);
  // No audio page held whole: the cut page's position is the estimate.
  if (millis <= 0 && found && n.Samples == 0)
    millis = millisTo(last);
  // Past some hundred thousand years a position is no length.
  if (millis > 1e16)
    millis = 0;
  if (millis > 0)
    info.LengthMillis = static_cast<std::int64_t>(millis + 0.5);
  if (found) {
    const bool cut = last.End() > stream.Length();
    info.LengthExact = !cut && last.Last();
    if (n.Samples > 0 && last.Granule < n.Samples && (cut || !last.Last())) {
      // STREAMINFO tells how much there should be.
      info.Damage = "truncated: " +
                    std::to_string(std::clamp<std::uint64_t>((n.Samples - last.Granule) * 100 / n.Samples, 1, 100)) +
                    "% of the audio missing";
    } else if (cut || !last.Last()) {
      // How much followed the last page is nowhere to be seen.
      info.Damage = "truncated: the end of the stream missing";
    }
  } else if (millis > 0) {
    info.LengthExact = false;
  }
  return {millis, found ? std::min(stream.Length(), last.End()) : stream.Length()};
}

// The bitrate: the audio's bytes, its pages' from the end of the headers
// to the last page, over the length, where this is the file's only stream
// and its headers can be walked (`walk`: the comment did not flood); else
// the header's nominal rate.
void SetOggBitrate(AudioStream& stream, OggPackets& packets, const StreamNumbers& n, const OggLength& length,
                   bool walk, AudioInfo& info)
{
  const double millis = length.Millis;
  const std::int64_t audio =
    !walk || packets.OtherStreams() || packets.Capped() ? -1 : packets.AudioStart(n.Headers);
  const std::int64_t pages = length.End;
  int bitrate = 0;
  if (millis > 0 && audio >= 0 && pages > audio)
    bitrate = TruncatedToInt(static_cast<double>(pages - audio) * 8.0 / millis + 0.5);
  if (bitrate <= 0 && n.Nominal > 0)
    bitrate = static_cast<int>(n.Nominal / 1000.0 + 0.5);
  // No more than the whole file could carry in that time.
  if (bitrate > 0 && millis > 0 && bitrate > static_cast<double>(stream.Length()) * 8.0 / millis + 1)
    bitrate = 0;
  info.Bitrate = Positive(bitrate);
}

// Marks a comment cut short.
void NoteComment(CommentEnd end, bool& tagDamaged)
{
  if (end == CommentEnd::Cut)
    tagDamaged = true;
}

// An Ogg FLAC stream: the mapping's first packet (its header, the marker,
// STREAMINFO), then a metadata block a packet to the one marked last.
void ReadOggFlac(AudioStream& stream, OggPackets& packets, std::uint32_t serial, bool properties, AudioInfo& info,
                 bool& tagDamaged)
{
  const std::string head = PacketHead(stream, packets, 0, 13 + 4 + 34);
  if (head.size() < 13 + 4 + 18 || head.substr(9, 4) != "fLaC" || (head[13] & 0x7F) != 0)
    return;
  FlacStreamInfo streamInfo;
  ParseFlacStreamInfo(std::string_view(head).substr(17), streamInfo);
  const unsigned declared = BigEndian16(reinterpret_cast<const unsigned char*>(head.data()) + 7);
  StreamNumbers n;
  n.Rate = static_cast<int>(streamInfo.SampleRate);
  n.Channels = static_cast<int>(streamInfo.Channels);
  n.Samples = streamInfo.Samples;
  OggLength length;
  if (properties)
    length = SetOggStreamFields(stream, packets, serial, n, info);
  std::size_t index = 1;
  bool commentRead = false;
  bool flooded = false;
  for (bool last = (head[13] & 0x80) != 0; !last && (declared == 0 || index <= declared) && index < 1024; ++index) {
    const std::string block = PacketHead(stream, packets, index, 4);
    if (block.size() < 4) {
      tagDamaged = true;
      break;
    }
    last = (block[0] & 0x80) != 0;
    const int type = block[0] & 0x7F;
    if (type == 4 && !commentRead) {
      PacketBytes bytes(stream, packets, index, 4);
      const CommentEnd end = ReadVorbisComment(bytes, info);
      NoteComment(end, tagDamaged);
      commentRead = true;
      flooded = end == CommentEnd::Flooded;
      if (flooded)
        break;
    } else if (type == 6) {
      PacketBytes bytes(stream, packets, index, 4);
      if (PictureBlockFits(bytes))
        info.Cover = true;
    }
  }
  if (!properties)
    return;
  n.Headers = index;
  SetOggBitrate(stream, packets, n, length, !flooded, info);
}

// An Ogg Vorbis, Opus or Speex stream: the identification header first,
// so that the stream's numbers stand whatever the comment after it holds.
void ReadOggStream(AudioStream& stream, OggPackets& packets, OggCodec codec, std::uint32_t serial, bool properties,
                   AudioInfo& info, bool& tagDamaged)
{
  const std::string head = PacketHead(stream, packets, 0, 80);
  StreamNumbers n;
  std::size_t prefix = 0;
  const char* commentMagic = "";
  switch (codec) {
  case OggCodec::Vorbis:
    if (head.size() >= 28) {
      n.Channels = static_cast<unsigned char>(head[11]);
      n.Rate = static_cast<int>(LittleEndianAt(head, 12));
      const auto maximum = static_cast<int>(LittleEndianAt(head, 16));
      n.Nominal = static_cast<int>(LittleEndianAt(head, 20));
      const auto minimum = static_cast<int>(LittleEndianAt(head, 24));
      if (minimum > 0 && minimum == maximum)
        info.Mode = BitrateMode::Cbr;
    }
    n.Headers = 3;
    prefix = 7;
    commentMagic = "\x03vorbis";
    break;
  case OggCodec::Opus:
    if (head.size() >= 12) {
      n.Channels = static_cast<unsigned char>(head[9]);
      n.Rate = 48000;
      n.Skip = static_cast<std::uint16_t>(LittleEndianAt(head, 10, 2));
    }
    n.Headers = 2;
    prefix = 8;
    commentMagic = "OpusTags";
    break;
  case OggCodec::Speex:
    n.Headers = 2;
    if (head.size() >= 64) {
      n.Rate = static_cast<int>(LittleEndianAt(head, 36));
      n.Channels = static_cast<int>(LittleEndianAt(head, 48));
      n.Nominal = static_cast<int>(LittleEndianAt(head, 52));
    }
    if (head.size() >= 72)
      n.Headers += std::min<std::size_t>(LittleEndianAt(head, 68), 16);
    break;
  case OggCodec::Flac:
  case OggCodec::Unknown: return;
  }
  OggLength length;
  if (properties)
    length = SetOggStreamFields(stream, packets, serial, n, info);
  CommentEnd end = CommentEnd::Whole;
  if (std::string_view(PacketHead(stream, packets, 1, prefix)) == std::string_view(commentMagic, prefix)) {
    PacketBytes comment(stream, packets, 1, prefix);
    end = ReadVorbisComment(comment, info);
    NoteComment(end, tagDamaged);
  }
  if (properties)
    SetOggBitrate(stream, packets, n, length, end != CommentEnd::Flooded, info);
}

} // namespace

void ReadOgg(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info)
{
  const StreamStart start = FirstAudioStream(stream);
  switch (start.Codec) {
  case OggCodec::Vorbis: info.Format = "vorbis"; break;
  case OggCodec::Flac: info.Format = "flac"; break;
  case OggCodec::Opus: info.Format = "opus"; break;
  case OggCodec::Speex: info.Format = "speex"; break;
  case OggCodec::Unknown:
    if (start.Ogg && properties)
      info.Damage = "no audio stream";
    return;
  }
  OggPackets packets(stream, start.Serial);
  bool tagDamaged = false;
  if (start.Codec == OggCodec::Flac)
    ReadOggFlac(stream, packets, start.Serial, properties, info, tagDamaged);
  else
    ReadOggStream(stream, packets, start.Codec, start.Serial, properties, info, tagDamaged);
  // A comment that the page cap cut short is no damage of the file's.
  if (properties && info.Damage.empty() && tagDamaged && !packets.Capped())
    info.Damage = "tag damaged";
}

} // namespace melvanta
