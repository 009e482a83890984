/*
 * Packs a spec into a four-byte header by table lookup, then grows it with zeros to the length the
 * bit rate gives. Plain streams repeat that frame. The Xing and VBRI writers take a single one and
 * overwrite bytes inside it, so their frames keep the normal length. A rate missing from the
 * tables throws std::invalid_argument while the header is built.
 */
#include "tests/support/mpeg_frames.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace melvanta::test {

namespace {

// Rows 0 to 2 are layers 1 to 3 of version 1, row 3 is layer 1 of the lower versions, and row 4
// their layers 2 and 3. The column order matters, since the header stores the column plus one.
constexpr int Bitrates[5][14] = {
  {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
  {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
  {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
  {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
  {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int Rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

int VersionRow(const MpegFrameSpec& spec) { return spec.Version == 1 ? 0 : spec.Version == 2 ? 1 : 2; }

int Index(const int* first, const int* last, int value, const char* what)
{
  const int* found = std::find(first, last, value);
  if (found == last)
    throw std::invalid_argument(what);
  return static_cast<int>(found - first);
}

// Overwrites in place, so the string must already hold four bytes from `at`.
void PutBigEndian(std::string& out, std::size_t at, std::uint32_t value)
{
  for (std::size_t i = 0; i < 4; ++i)
    out[at + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}

} // namespace

std::string MpegHeader(const MpegFrameSpec& spec)
{
  const int row = spec.Version == 1 ? spec.Layer - 1 : spec.Layer == 1 ? 3 : 4;
  // Field value 0 means a free bit rate, so columns count from 1: 128 in row 2 is column 8 and
  // becomes 9.
  const int bitrate = Index(std::begin(Bitrates[row]), std::end(Bitrates[row]), spec.Bitrate, "bitrate") + 1;
  const int* rates = Rates[VersionRow(spec)];
  const int rate = Index(rates, rates + 3, spec.Rate, "sample rate");
  // The two version bits are 3, 2 or 0; 1 is reserved in the format.
  const int version = spec.Version == 1 ? 3 : spec.Version == 2 ? 2 : 0;
  std::string header(4, '\0');
  header[0] = '\xFF';
  // No CRC: the protection bit set.
  header[1] = static_cast<char>(0xE0 | (version << 3) | ((4 - spec.Layer) << 1) | 1);
  // The default spec gives 0xFB in the byte before and 9 << 4 = 0x90 here.
  header[2] = static_cast<char>((bitrate << 4) | (rate << 2) | (spec.Padding ? 2 : 0));
  header[3] = static_cast<char>(spec.Mono ? 0xC0 : 0x00);
  return header;
}

int MpegSamplesPerFrame(const MpegFrameSpec& spec)
{
  return spec.Layer == 1 ? 384 : spec.Layer == 2 || spec.Version == 1 ? 1152 : 576;
}

std::size_t MpegFrameLength(const MpegFrameSpec& spec)
{
  // Layer 1 counts in slots of four bytes, so the division truncates before the multiplication and
  // padding adds four bytes.
  if (spec.Layer == 1)
    return static_cast<std::size_t>((12 * 1000 * spec.Bitrate / spec.Rate + (spec.Padding ? 1 : 0)) * 4);
  // Default spec: 144 * 1000 * 128 / 44100 truncates to 417 bytes, 418 with padding.
  return static_cast<std::size_t>(MpegSamplesPerFrame(spec) / 8 * 1000 * spec.Bitrate / spec.Rate +
                                  (spec.Padding ? 1 : 0));
}

std::string MpegFrames(const MpegFrameSpec& spec, std::size_t count)
{
  std::string frame = MpegHeader(spec);
  frame.resize(MpegFrameLength(spec), '\0');
  std::string out;
  out.reserve(frame.size() * count);
  for (std::size_t i = 0; i < count; ++i)
    out += frame;
  return out;
}

std::string XingFrame(const MpegFrameSpec& spec, const char* tag, std::optional<std::uint32_t> frames,
                      std::optional<std::uint32_t> bytes)
{
  std::string frame = MpegFrames(spec, 1);
  // The side information's size depends on version and channels; version 1 stereo gives 4 + 32 =
  // 36.
  const std::size_t at = 4 + (spec.Version == 1 ? (spec.Mono ? 17 : 32) : (spec.Mono ? 9 : 17));
  frame.replace(at, 4, tag, 4);
  PutBigEndian(frame, at + 4, (frames ? 1u : 0u) | (bytes ? 2u : 0u));
  // The counts are packed: with no frame count, the byte count takes the first slot.
  std::size_t field = at + 8;
  if (frames) {
    PutBigEndian(frame, field, *frames);
    field += 4;
  }
  if (bytes)
    PutBigEndian(frame, field, *bytes);
  return frame;
}

std::string VbriFrame(const MpegFrameSpec& spec, std::uint32_t bytes, std::uint32_t frames)
{
  std::string frame = MpegFrames(spec, 1);
  // Offset 36 holds for mono and stereo alike, unlike the Xing offset.
  frame.replace(36, 4, "VBRI", 4);
  frame[41] = 1; // version 1
  PutBigEndian(frame, 46, bytes);
  PutBigEndian(frame, 50, frames);
  return frame;
}

} // namespace melvanta::test
