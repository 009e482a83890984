#include "formats/aiff.h"

#include "formats/audio_stream.h"
#include "formats/reader_common.h"
#include "list/tag_values.h"
#include "formats/riff.h"
#include "runtime/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace melvanta {

namespace {

// An 80-bit IEEE 754 extended number (the common chunk's sample rate): a
// sign and 15-bit exponent, then a 64-bit mantissa with its integer bit.
long double Extended80(const unsigned char* b)
{
  const int exponent = static_cast<int>(BigEndian16(b) & 0x7FFF);
  const std::uint64_t mantissa = BigEndian64(b + 2);
  if (exponent == 0 && mantissa == 0)
    return 0;
  if (exponent == 0x7FFF)
    return 0; // an infinity or not a number: no rate
  const long double value = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  return (b[0] & 0x80) != 0 ? -value : value;
}

bool Uncompressed(const unsigned char* type)
{
  for (const char* pcm : {"NONE", "sowt", "twos", "raw ", "in24", "in32", "fl32", "fl64"})
    if (std::memcmp(type, pcm, 4) == 0)
      return true;
  return false;
}

} // namespace

void ReadAiff(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info)
{
  info.Format = "aiff";
  char head[12];
  const bool form = stream.ReadAt(0, head, 12) == 12 && std::memcmp(head, "FORM", 4) == 0 &&
                    (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
  const bool aifc = form && std::memcmp(head + 8, "AIFC", 4) == 0;
  RiffChunk comm, ssnd, id3;
  bool hasComm = false, hasSsnd = false, hasId3 = false;
  ChunkWalker walk(stream, true);
  RiffChunk chunk;
  while (form && walk.Next(chunk)) {
    if (chunk.Is("COMM") && !hasComm) {
      comm = chunk;
      hasComm = true;
    } else if (chunk.Is("SSND") && !hasSsnd) {
      // A writer to a pipe leaves the size 0 or all ones.
      if (chunk.Declared <= 0 || chunk.Declared == 0xFFFFFFFF)
        walk.ToEnd(chunk);
      ssnd = chunk;
      hasSsnd = true;
    } else if ((chunk.Is("ID3 ") || chunk.Is("id3 ")) && !hasId3) {
      id3 = chunk;
      hasId3 = true;
    }
  }
  if (hasId3)
    ReadId3Chunk(stream, id3.Offset, id3.Size, options, info);
  if (!properties)
    return;
  unsigned char c[22] = {};
  const std::size_t got =
    hasComm ? stream.ReadAt(comm.Offset, reinterpret_cast<char*>(c), static_cast<std::size_t>(std::min<std::int64_t>(comm.Size, sizeof c)))
            : 0;
  if (got < 18) {
    info.Damage = "no audio stream";
    return;
  }
  const unsigned channels = BigEndian16(c);
  std::uint32_t frames = BigEndian32(c + 2);
  const unsigned bits = BigEndian16(c + 6);
  const long double rate = Extended80(c + 8);
  const bool pcm = !aifc || (got >= 22 && Uncompressed(c + 18));
  // As TagLib's AIFF properties: the bitrate from the sound chunk's size
  // (its offset and block size fields included) over the frames' length.
  const bool sized = hasSsnd && ssnd.Declared > 0 && ssnd.Declared != 0xFFFFFFFF;
  const std::int64_t streamLength = !hasSsnd ? 0 : sized ? ssnd.Declared + ssnd.Padding : ssnd.Size;
  // The frames a writer to a pipe could not count, from the sound data.
  if (frames == 0 && pcm && channels > 0 && bits > 0 && !sized && ssnd.Size > 8)
    frames = static_cast<std::uint32_t>(std::min<std::int64_t>((ssnd.Size - 8) / (channels * ((bits + 7) / 8)), 0xFFFFFFFF));
  const int sampleRate = rate > 0 && rate < 2147483647.0L ? static_cast<int>(rate + 0.5L) : 0;
  int length = 0;
  int bitrate = 0;
  if (frames > 0 && sampleRate > 0) {
    const double millis = static_cast<double>(frames) * 1000.0 / static_cast<double>(rate);
    length = TruncatedToInt(millis + 0.5);
    if (streamLength > 0)
      bitrate = TruncatedToInt(static_cast<double>(streamLength) * 8.0 / millis + 0.5);
  }
  SetStreamFields(length, bitrate, sampleRate, static_cast<int>(channels), info);
  LengthFromSamples(frames, info);
  if (pcm)
    info.Mode = BitrateMode::Cbr;
  if (!hasSsnd) {
    if (frames > 0)
      info.Damage = "no audio stream";
    return;
  }
  if (sized)
    NoteTruncated(ssnd.Declared, ssnd.Size, info);
  // Uncompressed frames that the sound chunk, as the file holds it, cannot.
  if (pcm && channels > 0 && bits > 0)
    NoteTruncated(static_cast<std::int64_t>(frames) * channels * ((bits + 7) / 8), ssnd.Size - 8, info);
}

} // namespace melvanta
