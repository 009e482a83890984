// The MPEG stream reader over any bytes after a tag. What is checked is that
// the reading ends within the bytes, leaves everything as it was when it
// finds no frame, and otherwise gives values a stream can have: a known
// rate, one or two channels, a mode, a length that is not negative and a
// bitrate in the MPEG range or unknown. The same bytes further into a file
// give the same. Every 4th input is also written to a file behind junk of
// a few KiB, so that the first frame lies across the reading window's
// edges, and read from there, which must give what the bytes give.
//
// Input: flags (bits 0-1: the junk's length, 0, 4,093, 8,189 or 12,001
// bytes; bit 2: the last 128 bytes are a trailer, not audio), then the
// bytes. Seeds (Xing, Info, VBRI, CBR, MPEG 2 mono, layer II, junk and a
// false sync before the first frame, a cut Xing header, a header alone,
// zero and absurd counts) are frames as tests/support/mpeg_frames.h makes
// them.
#include "fuzz/fuzz_file.h"
#include "formats/mpeg.h"
#include "runtime/read_only_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace melvanta;

void Fail(const char* what)
{
  std::fprintf(stderr, "mpeg_frames_fuzzer: %s\n", what);
  std::abort();
}

bool Same(const AudioInfo& a, const AudioInfo& b)
{
  return a.Format == b.Format && a.LengthMillis == b.LengthMillis && a.LengthExact == b.LengthExact &&
         a.Bitrate == b.Bitrate && a.Mode == b.Mode && a.SampleRate == b.SampleRate && a.Channels == b.Channels;
}

void Check(const AudioInfo& info, std::int64_t audioBytes)
{
  if (info.SampleRate == -1) {
    if (!Same(info, AudioInfo{}))
      Fail("no frame, yet something changed");
    return;
  }
  bool knownRate = false;
  for (int rate : {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000})
    knownRate = knownRate || info.SampleRate == rate;
  if (!knownRate)
    Fail("a sample rate MPEG does not have");
  if (info.Format != "mp3" && info.Format != "mp2" && info.Format != "mp1")
    Fail("a format that is not an MPEG layer");
  if (info.Channels != 1 && info.Channels != 2)
    Fail("channels other than one or two");
  if (info.Mode == BitrateMode::Unknown)
    Fail("no bitrate mode");
  if (info.LengthMillis < 0)
    Fail("a negative length");
  if (info.Bitrate != -1 && (info.Bitrate < 1 || info.Bitrate > 448 + 448 / 8))
    Fail("a bitrate out of the MPEG range");
  if (!info.LengthExact && (info.Bitrate < 8 || info.LengthMillis > audioBytes))
    Fail("an estimate past the bytes at the lowest bitrate");
  // 2^32 frames of 1,152 samples at 8,000 Hz.
  if (info.LengthMillis > 620'000'000'000)
    Fail("a length past any frame count");
}

std::string Junk(std::size_t size)
{
  std::string junk;
  while (junk.size() < size)
    junk += "\xFF\xFF\xFF\x01";
  junk.resize(size);
  return junk;
}

const std::string& FilePath() { return fuzz::FuzzFilePath("melvanta-mpeg", "f.mp3"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static std::uint64_t inputs = 0;
  const unsigned flags = size > 0 ? data[0] : 0;
  if (size > 0)
    ++data, --size;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::int64_t end =
      static_cast<std::int64_t>(size) - ((flags & 4) != 0 && size >= 128 ? 128 : 0);

  AudioInfo info;
  ParseMpegStream(bytes, 0, end, info);
  Check(info, end);
  AudioInfo further;
  ParseMpegStream(bytes, 1000, 1000 + end, further);
  if (!Same(info, further))
    Fail("the same bytes further into the file give another stream");

  if (++inputs % 4 == 1) {
    constexpr std::size_t junkSizes[] = {0, 4093, 8189, 12001};
    const std::string file = Junk(junkSizes[flags & 3]) + std::string(bytes);
    const std::int64_t start = static_cast<std::int64_t>(file.size() - size);
    AudioInfo expected;
    ParseMpegStream(file, 0, start + end, expected);
    const std::string& path = FilePath();
    fuzz::WriteFuzzFile(path, file);
    ReadOnlyFile opened;
    opened.Open(path);
    AudioInfo read;
    ReadMpegStream(opened, 0, start + end, read);
    if (!Same(read, expected))
      Fail("the file read in windows gives another stream than its bytes");
  }
  return 0;
}
