#include "formats/mpeg.h"

#include "formats/id3v2_header.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace melvanta {

namespace {

// The largest frame there is: MPEG 2 layer II at 160 kbit/s and 8,000 Hz,
// with padding; then the next frame's header.
constexpr std::size_t MaxFrameBytes = 2881;
constexpr std::size_t HeaderBytes = 4;
// What ReadMpegStream reads at a time, and the most it reads looking for
// the first frame (past junk, padding or a second tag after the ID3v2 tag).
constexpr std::size_t WindowBytes = 8 * 1024;
constexpr std::size_t SearchLimit = 64 * 1024;
// Its first read: a frame and the next one's header at any common
// bitrate, a Xing or VBRI header within the first; the rest of the window
// only when they are not there.
constexpr std::size_t FirstBytes = 2 * 1024;
// Taggers that add a tag instead of mending the one there leave several
// ID3v2 tags one after another; the audio follows the last. More than a
// few is no longer a file of that kind.
constexpr int MaxStackedTags = 16;
// The windows whose frames' bitrates are compared when no Xing or VBRI
// header counts the frames: the first, at a quarter, half and three
// quarters of the audio, and at its end. A window holds some frames at any
// bitrate.
constexpr std::size_t SampleBytes = 4 * 1024;
constexpr int SampleWindows = 4; // after the first
// When they differ: windows where neighbours differ most.
constexpr int RefineWindows = 4;
constexpr int MaxWindows = 1 + SampleWindows + RefineWindows;
// A window may stand for two parts of the audio: see TallyFrames.
constexpr int MaxSamples = 2 * MaxWindows;
static_assert(WindowBytes / 2 >= SampleBytes);
constexpr const char* NoAudio = "no audio stream";
static_assert(WindowBytes >= 2 * (MaxFrameBytes + HeaderBytes));

enum class Version : unsigned char { V1, V2, V25 };

// kbit/s by bitrate index 1 to 14 (0 is free format, 15 not allowed).
constexpr short BitrateTable[5][14] = {
  {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1 layer I
  {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1 layer II
  {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1 layer III
  {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2 and 2.5 layer I
  {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2 and 2.5 layers II and III
};
constexpr int RateTable[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

int Byte(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at)
{
  return (std::uint32_t(Byte(bytes, at)) << 24) | (std::uint32_t(Byte(bytes, at + 1)) << 16) |
         (std::uint32_t(Byte(bytes, at + 2)) << 8) | std::uint32_t(Byte(bytes, at + 3));
}

struct FrameHeader {
  Version Ver = Version::V1;
  int Layer = 0; ///< 1, 2 or 3
  int BitrateIndex = 0;
  int Rate = 0; ///< Hz
  bool Padding = false;
  bool Mono = false;

  int Bitrate() const { return BitrateTable[Row()][BitrateIndex - 1]; }
  int LowestBitrate() const { return BitrateTable[Row()][0]; }
  int HighestBitrate() const { return BitrateTable[Row()][13]; }
  int SamplesPerFrame() const { return Layer == 1 ? 384 : Layer == 2 || Ver == Version::V1 ? 1152 : 576; }
  std::size_t Length() const { return LengthAt(Bitrate(), Padding); }
  std::size_t LengthAt(int kbps, bool padding) const
  {
    if (Layer == 1)
      return (std::size_t(12 * 1000 * kbps) / std::size_t(Rate) + padding) * 4;
    return std::size_t(SamplesPerFrame() / 8 * 1000 * kbps) / std::size_t(Rate) + padding;
  }
  // Where a Xing/Info header starts: after the layer III side information.
  std::size_t XingOffset() const
  {
    if (Ver == Version::V1)
      return HeaderBytes + (Mono ? 17 : 32);
    return HeaderBytes + (Mono ? 9 : 17);
  }
  // Whether `other` can be the next frame of the same stream, as TagLib
  // and mutagen compare them: version, layer, rate, and mono or not.
  bool SameStream(const FrameHeader& other) const
  {
    return Ver == other.Ver && Layer == other.Layer && Rate == other.Rate && Mono == other.Mono;
  }

private:
  int Row() const
  {
    if (Ver == Version::V1)
      return Layer - 1;
    return Layer == 1 ? 3 : 4;
  }
};

// The header of the 4 bytes at `at`, when they are one. Free format
// (bitrate index 0) is not taken: its frames have no length to check the
// next header by, and neither TagLib nor mutagen read it.
bool ParseHeader(std::string_view bytes, std::size_t at, FrameHeader& header)
{
  if (bytes.size() - at < HeaderBytes)
    return false;
  const int b1 = Byte(bytes, at + 1);
  const int b2 = Byte(bytes, at + 2);
  const int b3 = Byte(bytes, at + 3);
  if (Byte(bytes, at) != 0xFF || (b1 & 0xE0) != 0xE0)
    return false;
  const int version = (b1 >> 3) & 3;
  const int layer = (b1 >> 1) & 3;
  const int bitrate = b2 >> 4;
  const int rate = (b2 >> 2) & 3;
  if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3)
    return false;
  header.Ver = version == 3 ? Version::V1 : version == 2 ? Version::V2 : Version::V25;
  header.Layer = 4 - layer;
  header.BitrateIndex = bitrate;
  header.Rate = RateTable[static_cast<int>(header.Ver)][rate];
  header.Padding = (b2 & 2) != 0;
  header.Mono = (b3 >> 6) == 3;
  return true;
}

enum class Search { Found, NotFound, NeedMore };

// The first frame in `bytes` whose next frame's header, where `bytes`
// reach it, belongs to the same stream. `complete`: the bytes run to the end
// of the audio, so a frame whose next header lies past them is the last.
// Otherwise a header that cannot be checked yet, or a sync byte too near
// the end to tell, gives NeedMore at it; NotFound gives the end.
Search FindFrame(std::string_view bytes, bool complete, std::size_t& at, FrameHeader& header)
{
  std::size_t i = 0;
  for (;;) {
    const void* sync = i < bytes.size() ? std::memchr(bytes.data() + i, 0xFF, bytes.size() - i) : nullptr;
    if (sync == nullptr) {
      at = bytes.size();
      return Search::NotFound;
    }
    i = static_cast<std::size_t>(static_cast<const char*>(sync) - bytes.data());
    if (bytes.size() - i < HeaderBytes) {
      at = i;
      return complete ? Search::NotFound : Search::NeedMore;
    }
    if (ParseHeader(bytes, i, header)) {
      const std::size_t next = i + header.Length();
      if (next >= bytes.size()) {
        at = i;
        return complete ? Search::Found : Search::NeedMore;
      }
      FrameHeader following;
      if (bytes.size() - next < HeaderBytes) {
        // A part of the next header: its sync byte at least.
        if (complete && Byte(bytes, next) == 0xFF) {
          at = i;
          return Search::Found;
        }
        if (!complete) {
          at = i;
          return Search::NeedMore;
        }
      } else if (ParseHeader(bytes, next, following) && header.SameStream(following)) {
        at = i;
        return Search::Found;
      }
    }
    ++i;
  }
}

// Rounded a / b of non-negative values, held to what an int64 holds.
std::int64_t RoundedQuotient(double a, double b)
{
  const double q = std::floor(a / b + 0.5);
  return q >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(q);
}

// What the frame at the start of `frame` (the rest of the bytes) and its
// Xing/Info or VBRI header say. `audioBytes`: from the frame to the end of
// the audio.
// True when the counts gave the length (exact, or what a cut file holds).
bool Describe(std::string_view frame, const FrameHeader& header, std::int64_t audioBytes, AudioInfo& info)
{
  info.Format = header.Layer == 3 ? "mp3" : header.Layer == 2 ? "mp2" : "mp1";
  info.SampleRate = header.Rate;
  info.Channels = header.Mono ? 1 : 2;
  info.Mode = BitrateMode::Cbr;

  // The frame and byte counts of a Xing/Info (LAME) or VBRI (Fraunhofer)
  // header; 0 where it gives none. Both are written in layer III streams
  // only. LAME's byte count takes its own frame in and its frame count
  // leaves it out (mutagen leaves it out of both); VBRI's counts are taken
  // as they stand.
  std::uint32_t frames = 0;
  std::int64_t streamBytes = 0;
  // Within the frame and the bytes there are.
  frame = frame.substr(0, header.Length());
  const auto has = [&](std::size_t at, std::size_t n) { return at <= frame.size() && frame.size() - at >= n; };
  std::int64_t infoFrame = 0;
  const std::size_t xing = header.XingOffset();
  constexpr std::size_t vbri = HeaderBytes + 32;
  if (header.Layer == 3 && has(xing, 4) &&
      (frame.compare(xing, 4, "Xing") == 0 || frame.compare(xing, 4, "Info") == 0)) {
    info.Mode = frame[xing] == 'X' ? BitrateMode::Vbr : BitrateMode::Cbr;
    infoFrame = static_cast<std::int64_t>(header.Length());
    if (has(xing + 4, 4)) {
      const std::uint32_t flags = BigEndian32(frame, xing + 4);
      std::size_t at = xing + 8;
      if ((flags & 1) && has(at, 4))
        frames = BigEndian32(frame, at);
      if (flags & 1)
        at += 4;
      if ((flags & 2) && has(at, 4))
        streamBytes = std::int64_t{BigEndian32(frame, at)} - infoFrame;
    }
  } else if (header.Layer == 3 && has(vbri, 4) && frame.compare(vbri, 4, "VBRI") == 0) {
    info.Mode = BitrateMode::Vbr;
    if (has(vbri + 10, 4))
      streamBytes = BigEndian32(frame, vbri + 10);
    if (has(vbri + 14, 4))
      frames = BigEndian32(frame, vbri + 14);
  }

  // Every frame is at least as long as one at the lowest bitrate without
  // padding, and at most one at the highest with it: a count the bytes
  // cannot hold is damage, not a length.
  const double lowest = static_cast<double>(header.LengthAt(header.LowestBitrate(), false));
  const double highest = static_cast<double>(header.LengthAt(header.HighestBitrate(), true));
  const double samples = double(frames) * header.SamplesPerFrame();
  const auto bitrateOver = [&](double bytes) {
    const std::int64_t kbps = RoundedQuotient(bytes * 8 * header.Rate, samples * 1000);
    // An average outside the stream's own bitrates is damage too.
    return kbps >= 1 && kbps <= header.HighestBitrate() + header.HighestBitrate() / 8 ? static_cast<std::int32_t>(kbps)
                                                                                      : -1;
  };
  if (frames > 0) {
    const bool countedBytes = streamBytes > 0 && double(frames) * lowest <= double(streamBytes) + highest &&
                              double(streamBytes) <= (double(frames) + 1) * highest;
    // The least the counted audio takes; when the file holds less than
    // that and a frame, it was cut, and the length is what it holds.
    const double expected = countedBytes ? double(streamBytes) : double(frames) * lowest;
    // A file cut in the Xing frame itself holds none of the counted audio.
    const double held = double(std::max<std::int64_t>(audioBytes - infoFrame, 0));
    const std::int64_t missing = held + highest < expected ? RoundedQuotient((expected - held) * 100, expected) : 0;
    if (missing > 0)
      info.Damage = "truncated: " + std::to_string(missing) + "% of the audio missing";
    if (missing > 0 && countedBytes) {
      // The counts give the stream's average, which the part held keeps.
      const std::int32_t bitrate = bitrateOver(double(streamBytes));
      if (bitrate >= header.LowestBitrate()) {
        info.Bitrate = bitrate;
        info.LengthMillis = RoundedQuotient(held * 8, bitrate);
        info.LengthExact = false;
        return true;
      }
    } else if (missing == 0) {
      info.LengthMillis = RoundedQuotient(samples * 1000, header.Rate);
      info.LengthExact = true;
      std::int32_t bitrate = countedBytes ? bitrateOver(double(streamBytes)) : -1;
      if (bitrate < 0)
        bitrate = bitrateOver(double(audioBytes - infoFrame));
      info.Bitrate = bitrate;
      return true;
    }
  }
  // No frame count: the stream is taken to keep its first frame's bitrate
  // until the frames further on say otherwise.
  info.Bitrate = header.Bitrate();
  info.LengthMillis = RoundedQuotient(double(audioBytes) * 8, header.Bitrate());
  info.LengthExact = false;
  return false;
}

// What the windows sampled hold: per window, where its frames lie in the
// audio (the middle of them, 0 to 1) and how long a byte of them lasts;
// where each window was read, so that none is read twice; and the lowest
// and highest bitrate of the frames.
struct Sample {
  double Place = 0;
  double SecondsPerByte = 0;
};
struct Tally {
  Sample Samples[MaxSamples];
  std::int64_t ReadFrom[MaxWindows] = {};
  std::int64_t ReadTo[MaxWindows] = {};
  int Count = 0;
  int Reads = 0;
  int Lowest = std::numeric_limits<int>::max();
  int Highest = 0;

  bool Overlaps(std::int64_t from, std::int64_t to) const
  {
    for (int i = 0; i < Reads; ++i)
      if (from < ReadTo[i] && ReadFrom[i] < to)
        return true;
    return false;
  }
  void NoteRead(std::int64_t from, std::int64_t to)
  {
    if (Reads < MaxWindows) {
      ReadFrom[Reads] = from;
      ReadTo[Reads] = to;
      ++Reads;
    }
  }
};

// Adds the frames of `first`'s stream that start in `bytes`, a window at
// the file's `offset`: from its start when `atFrame`, else from the first
// frame found in it (whose next header, where the bytes reach it, is of
// that stream). A frame counts when the next frame's header follows it in
// the window, or the audio ends with it: bytes of a cover or of garbage
// that happen to hold a sync are not taken for a frame.
void TallyFrames(std::string_view bytes, std::int64_t offset, bool atFrame, const FrameHeader& first,
                 std::int64_t frameAt, std::int64_t audioEnd, Tally& tally)
{
  tally.NoteRead(offset, offset + static_cast<std::int64_t>(bytes.size()));
  std::size_t at = 0;
  FrameHeader header;
  // A window of the stream's bytes holds a frame and the next one's
  // header whatever their bitrate; one that holds no frame of any stream
  // lies in other bytes (a tag or a cover between joined files, padding),
  // which last no time. A window of another stream's frames is left out.
  bool otherStream = false;
  const auto none = [&] {
    const std::size_t room = 2 * first.LengthAt(first.HighestBitrate(), true) + HeaderBytes;
    if (!otherStream && bytes.size() >= room && tally.Count < MaxSamples) {
      const double middle = double(offset - frameAt) + double(bytes.size()) / 2;
      tally.Samples[tally.Count++] = {std::clamp(middle / double(audioEnd - frameAt), 0.0, 1.0), 0};
    }
  };
  if (!atFrame) {
    for (;;) {
      std::size_t found = 0;
      if (FindFrame(bytes.substr(at), false, found, header) != Search::Found)
        return none();
      at += found;
      if (header.SameStream(first))
        break;
      otherStream = true;
      ++at;
    }
  }
  const std::size_t from = at;
  std::size_t bytesCounted = 0;
  int frames = 0;
  // The runs of frames of one bitrate, and where the second begins: a
  // window of two runs holds the end of one part of a joined stream and the
  // start of the next, and tells where the bitrate changes.
  int runs = 0;
  int runBitrate = 0;
  std::size_t firstRunBytes = 0;
  int firstRunFrames = 0;
  while (at < bytes.size() && ParseHeader(bytes, at, header) && header.SameStream(first)) {
    const std::size_t next = at + header.Length();
    FrameHeader following;
    const bool followed = next <= bytes.size() && bytes.size() - next >= HeaderBytes &&
                          ParseHeader(bytes, next, following) && header.SameStream(following);
    if (!followed && offset + static_cast<std::int64_t>(next) != audioEnd)
      break;
    if (header.Bitrate() != runBitrate && ++runs == 2) {
      firstRunBytes = bytesCounted;
      firstRunFrames = frames;
    }
    runBitrate = header.Bitrate();
    bytesCounted += header.Length();
    ++frames;
    tally.Lowest = std::min(tally.Lowest, header.Bitrate());
    tally.Highest = std::max(tally.Highest, header.Bitrate());
    at = next;
  }
  if (frames == 0)
    return none();
  const auto add = [&](std::size_t start, std::size_t count, int n) {
    if (tally.Count == MaxSamples)
      return;
    const double middle = double(offset - frameAt) + double(start) + double(count) / 2;
    // The frames of one stream last alike, whatever their bitrate.
    const double seconds = double(n) * first.SamplesPerFrame() / first.Rate;
    tally.Samples[tally.Count++] = {std::clamp(middle / double(audioEnd - frameAt), 0.0, 1.0), seconds / double(count)};
  };
  if (runs == 2) {
    add(from, firstRunBytes, firstRunFrames);
    add(from + firstRunBytes, bytesCounted - firstRunBytes, frames - firstRunFrames);
  } else {
    add(from, bytesCounted, frames);
  }
}

// The audio's length in seconds from the windows': each window stands for
// the bytes nearer to it than to the windows beside it (the first from
// the audio's start, the last to its end), which last as its own bytes do.
// The windows are in the order of their places.
double SampledSeconds(const Tally& tally, double audioBytes)
{
  double seconds = 0;
  for (int i = 0; i < tally.Count; ++i) {
    const double from = i == 0 ? 0 : (tally.Samples[i - 1].Place + tally.Samples[i].Place) / 2;
    const double to = i + 1 == tally.Count ? 1 : (tally.Samples[i].Place + tally.Samples[i + 1].Place) / 2;
    seconds += (to - from) * audioBytes * tally.Samples[i].SecondsPerByte;
  }
  return seconds;
}

// Where the bytes past the first window come from: the file, or the bytes
// in memory, read the same way so that both give the same stream.
class StreamBytes {
public:
  virtual ~StreamBytes() = default;
  /// Up to SampleBytes at the file's `offset`, fewer at the end of what
  /// there is; never past the audio's end.
  virtual std::string_view At(std::int64_t offset) = 0;
};

// An MPEG file without a Xing or VBRI header may still vary its bitrate
// (an encoder's VBR without the header, a stream joined from others): a few
// windows spread over the audio tell, never the whole of it. The first
// window, those at a quarter, half and three quarters and the one at the
// end say whether the bitrates differ; when they do, windows between the
// neighbours whose difference leaves the most time in doubt find where the
// bitrate changes. The length is the sum over the audio's parts of each
// part's bytes over its own bitrate: a byte of a 128 kbit/s part lasts two
// and a half times one of a 320 kbit/s part, which the bytes over a mean
// bitrate would lose.
void SampleStream(std::string_view firstWindow, bool complete, const FrameHeader& first, std::int64_t frameAt,
                  std::int64_t audioEnd, StreamBytes& more, AudioInfo& info)
{
  Tally tally;
  // A frame found near the end of the reading window has fewer bytes after
  // it there than a window's (unless the window holds all there is): they
  // are read again, so that what is tallied does not hang on where the
  // window lay.
  std::string_view head = firstWindow.substr(0, SampleBytes);
  if (head.size() < SampleBytes && !complete) {
    const std::string_view again = more.At(frameAt);
    if (again.size() > head.size())
      head = again;
  }
  TallyFrames(head, frameAt, true, first, frameAt, audioEnd, tally);
  const std::int64_t audioBytes = audioEnd - frameAt;
  const auto sample = [&](std::int64_t offset) {
    offset = std::clamp<std::int64_t>(offset, frameAt, audioEnd);
    const std::int64_t to = std::min(offset + static_cast<std::int64_t>(SampleBytes), audioEnd);
    if (offset >= to || tally.Overlaps(offset, to))
      return false;
    TallyFrames(more.At(offset), offset, false, first, frameAt, audioEnd, tally);
    return true;
  };
  for (int quarter = 1; quarter < 4; ++quarter)
    sample(frameAt + audioBytes / 4 * quarter);
  sample(audioEnd - static_cast<std::int64_t>(SampleBytes));
  static_assert(SampleWindows == 4);
  if (tally.Lowest >= tally.Highest)
    return;
  const auto byPlace = [](const Sample& a, const Sample& b) { return a.Place < b.Place; };
  for (int refined = 0; refined < RefineWindows; ++refined) {
    std::sort(tally.Samples, tally.Samples + tally.Count, byPlace);
    // The neighbours whose difference puts the most time in doubt, with
    // room between them for a window that overlaps neither.
    int widest = -1;
    double doubt = 0;
    for (int i = 0; i + 1 < tally.Count; ++i) {
      const Sample& a = tally.Samples[i];
      const Sample& b = tally.Samples[i + 1];
      const double gap = b.Place - a.Place;
      const double d = std::abs(a.SecondsPerByte - b.SecondsPerByte) * gap;
      if (gap * double(audioBytes) > double(2 * SampleBytes) && d > doubt) {
        doubt = d;
        widest = i;
      }
    }
    if (widest < 0)
      break;
    const double middle = (tally.Samples[widest].Place + tally.Samples[widest + 1].Place) / 2;
    if (!sample(frameAt + static_cast<std::int64_t>(middle * double(audioBytes)) - std::int64_t(SampleBytes / 2)))
      break;
  }
  std::sort(tally.Samples, tally.Samples + tally.Count, byPlace);
  const double millis = SampledSeconds(tally, double(audioBytes)) * 1000;
  info.Mode = BitrateMode::Vbr;
  info.LengthMillis = RoundedQuotient(millis, 1);
  info.LengthExact = false;
  // The audio's average: its bytes over its length.
  info.Bitrate = millis > 0 ? static_cast<std::int32_t>(RoundedQuotient(double(audioBytes) * 8, millis)) : -1;
}

// The search of ParseMpegStream over `bytes` from the file's offset
// `start`, and what the frame found and the windows further on say.
Search Parse(std::string_view bytes, std::int64_t start, std::int64_t audioEnd, bool complete, std::size_t& at,
             StreamBytes& more, AudioInfo& info)
{
  FrameHeader header;
  const Search found = FindFrame(bytes, complete, at, header);
  const std::int64_t frameAt = start + static_cast<std::int64_t>(at);
  if (found == Search::Found && !Describe(bytes.substr(at), header, audioEnd - frameAt, info))
    SampleStream(bytes.substr(at), complete, header, frameAt, audioEnd, more, info);
  if (found == Search::NotFound && complete)
    info.Damage = NoAudio;
  return found;
}

class MemoryBytes final : public StreamBytes {
public:
  MemoryBytes(std::string_view bytes, std::int64_t start, std::int64_t audioEnd)
    : bytes_(bytes), start_(start), audioEnd_(audioEnd)
  {
  }
  std::string_view At(std::int64_t offset) override
  {
    if (offset < start_ || offset >= audioEnd_ || static_cast<std::uint64_t>(offset - start_) >= bytes_.size())
      return {};
    const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(SampleBytes), audioEnd_ - offset));
    return bytes_.substr(static_cast<std::size_t>(offset - start_), size);
  }

private:
  std::string_view bytes_;
  std::int64_t start_;
  std::int64_t audioEnd_;
};

// The bytes of the file at an offset, taken from the search's window
// (`window`, holding `held` bytes from `start`) as far as it holds them.
class FileBytes final : public StreamBytes {
public:
  FileBytes(ReadOnlyFile& file, std::int64_t audioEnd, const char* window, const std::int64_t& start,
            const std::size_t& held)
    : file_(file), audioEnd_(audioEnd), window_(window), start_(start), held_(held)
  {
  }
  std::string_view At(std::int64_t offset) override
  {
    if (offset >= audioEnd_)
      return {};
    thread_local char sample[SampleBytes];
    const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(SampleBytes), audioEnd_ - offset));
    std::size_t have = 0;
    const std::int64_t windowEnd = start_ + static_cast<std::int64_t>(held_);
    if (offset >= start_ && offset < windowEnd) {
      have = std::min(size, static_cast<std::size_t>(windowEnd - offset));
      std::memcpy(sample, window_ + (offset - start_), have);
    }
    if (have == size)
      return {sample, size};
    file_.Seek(offset + static_cast<std::int64_t>(have));
    return {sample, have + file_.Read(sample + have, size - have)};
  }

private:
  ReadOnlyFile& file_;
  std::int64_t audioEnd_;
  const char* window_;
  const std::int64_t& start_;
  const std::size_t& held_;
};

} // namespace

void ParseMpegStream(std::string_view bytes, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info)
{
  if (audioStart < 0 || audioEnd <= audioStart) {
    if (audioStart >= 0)
      info.Damage = NoAudio;
    return;
  }
  for (int i = 0; i < MaxStackedTags; ++i) {
    const std::optional<Id3v2Header> header = ReadId3v2Header(bytes.data(), bytes.size());
    if (!header || header->TagSize >= audioEnd - audioStart)
      break;
    audioStart += header->TagSize;
    bytes.remove_prefix(std::min(bytes.size(), static_cast<std::size_t>(header->TagSize)));
  }
  if (static_cast<std::uint64_t>(audioEnd - audioStart) < bytes.size())
    bytes = bytes.substr(0, static_cast<std::size_t>(audioEnd - audioStart));
  std::size_t at = 0;
  MemoryBytes more(bytes, audioStart, audioEnd);
  Parse(bytes, audioStart, audioEnd, true, at, more, info);
}

void ReadMpegStream(ReadOnlyFile& file, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info)
{
  if (audioStart < 0 || audioEnd <= audioStart) {
    if (audioStart >= 0)
      info.Damage = NoAudio;
    return;
  }
  // The plan reads files on several threads; each keeps its window.
  thread_local char window[WindowBytes];
  std::int64_t start = audioStart; // the file offset of window[0]
  std::size_t held = 0;
  std::size_t searched = 0;
  std::size_t reach = FirstBytes; // of the window, what is read now
  int stacked = 0;
  FileBytes more(file, audioEnd, window, start, held);
  for (;;) {
    const std::int64_t left = audioEnd - (start + static_cast<std::int64_t>(held));
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t(reach - held)));
    file.Seek(start + static_cast<std::int64_t>(held));
    const std::size_t got = wanted > 0 ? file.Read(window + held, wanted) : 0;
    held += got;
    if (searched == 0 && stacked < MaxStackedTags) {
      const std::optional<Id3v2Header> header = ReadId3v2Header(window, held);
      if (header && header->TagSize < audioEnd - start) {
        ++stacked;
        const std::size_t skip = static_cast<std::size_t>(std::min<std::int64_t>(header->TagSize, std::int64_t(held)));
        std::memmove(window, window + skip, held - skip);
        held -= skip;
        start += header->TagSize;
        continue;
      }
    }
    const bool complete = got < wanted || start + static_cast<std::int64_t>(held) >= audioEnd;
    std::size_t at = 0;
    const Search found = Parse(std::string_view(window, held), start, audioEnd, complete, at, more, info);
    if (found == Search::Found || complete)
      return;
    if (reach < WindowBytes) {
      // The whole window, then, searched again from its start.
      reach = WindowBytes;
      continue;
    }
    // The search goes on from `at`, with what is held from there kept: a
    // frame found is then at most halfway through the window, so the next
    // header, a Xing or VBRI header and the frames sampled are read with it.
    searched += at;
    if (searched >= SearchLimit || at == 0)
      return;
    std::memmove(window, window + at, held - at);
    held -= at;
    start += static_cast<std::int64_t>(at);
  }
}

} // namespace melvanta
