// The MPEG stream reader: the first frame found past junk and false syncs,
// what its Xing/Info or VBRI header says, the estimate without one, and
// what damaged or cut streams give; through ParseMpegStream on bytes and
// ReadMpegStream on files, whose window the first frame may straddle.
#include "formats/id3v2_header.h"
#include "formats/mpeg.h"
#include "runtime/read_only_file.h"
#include "tests/support/files.h"
#include "tests/support/mpeg_frames.h"
#include "tests/support/read_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace melvanta::test {
namespace {

const MpegFrameSpec Cd{};                                  // MPEG 1 layer III, 128 kbit/s, 44,100 Hz: 417 bytes
const MpegFrameSpec Radio{2, 3, 64, 22050, true, false};   // MPEG 2 layer III mono: 208 bytes
const MpegFrameSpec Phone{25, 3, 32, 8000, false, false};  // MPEG 2.5 layer III: 288 bytes
const MpegFrameSpec Broadcast{1, 2, 192, 48000};           // layer II: 576 bytes
const MpegFrameSpec Tape{1, 1, 384, 48000};                // layer I: 384 bytes

// Bytes that hold syncs, none of them a header: FF FF is a sync whose next
// byte gives bitrate index 15.
std::string Junk(std::size_t size)
{
  std::string junk;
  while (junk.size() < size)
    junk += "\xFF\xFF\xFF\x01";
  junk.resize(size);
  return junk;
}

struct Expected {
  const char* Format;
  long long LengthMillis;
  bool Exact;
  int Bitrate;
  BitrateMode Mode;
  int Rate;
  int Channels;
  std::string Damage = "";
};

void Check(const AudioInfo& info, const Expected& e)
{
  EXPECT_EQ(info.Damage, e.Damage);
  EXPECT_EQ(info.Format, e.Format);
  EXPECT_EQ(info.LengthMillis, e.LengthMillis);
  EXPECT_EQ(info.LengthExact, e.Exact);
  EXPECT_EQ(info.Bitrate, e.Bitrate);
  EXPECT_EQ(info.Mode, e.Mode);
  EXPECT_EQ(info.SampleRate, e.Rate);
  EXPECT_EQ(info.Channels, e.Channels);
}

// The bytes' stream, as the first bytes of audio of `audioEnd` bytes (-1:
// the bytes are all of it).
AudioInfo Parsed(const std::string& bytes, std::int64_t audioEnd = -1)
{
  AudioInfo info;
  ParseMpegStream(bytes, 0, audioEnd < 0 ? static_cast<std::int64_t>(bytes.size()) : audioEnd, info);
  return info;
}

TEST(MpegStream, StreamsAndTheirHeaders)
{
  constexpr auto Vbr = BitrateMode::Vbr;
  constexpr auto Cbr = BitrateMode::Cbr;
  const struct {
    const char* Name;
    std::string Bytes;
    Expected Want;
    std::int64_t AudioEnd = -1; // where the counts say, for the first bytes of a stream
  } cases[] = {
    // 41,700 bytes at 128 kbit/s.
    {"CBR, neither header", MpegFrames(Cd, 100), {"mp3", 2606, false, 128, Cbr, 44100, 2}},
    // 1,000 frames of 1,152 samples; 800,000 bytes besides the Xing frame.
    {"Xing", XingFrame(Cd, "Xing", 1000, 800417) + MpegFrames(Cd, 20), {"mp3", 26122, true, 245, Vbr, 44100, 2}, 800417},
    {"Info", XingFrame(Cd, "Info", 100, 41700 + 417) + MpegFrames(Cd, 100), {"mp3", 2612, true, 128, Cbr, 44100, 2}},
    // No byte count: the audio after the Xing frame.
    {"Xing, frames only", XingFrame(Cd, "Xing", 100, {}) + MpegFrames(Cd, 100),
     {"mp3", 2612, true, 128, Vbr, 44100, 2}},
    {"VBRI", VbriFrame(Cd, 300000, 500) + MpegFrames(Cd, 10), {"mp3", 13061, true, 184, Vbr, 44100, 2}, 300000},
    // Side information of 9 bytes: the Xing header 13 bytes in.
    {"MPEG 2 mono Xing", XingFrame(Radio, "Xing", 200, 208 * 201) + MpegFrames(Radio, 10),
     {"mp3", 5224, true, 64, Vbr, 22050, 1}, 208 * 201},
    {"MPEG 2.5", MpegFrames(Phone, 50), {"mp3", 3600, false, 32, Cbr, 8000, 2}},
    {"layer II", MpegFrames(Broadcast, 50), {"mp2", 1200, false, 192, Cbr, 48000, 2}},
    {"layer I", MpegFrames(Tape, 50), {"mp1", 400, false, 384, Cbr, 48000, 2}},
    // A false sync 104 bytes before the stream: its next header would lie
    // in the first frame's zeros. Taken, it would add 104 bytes (2,613 ms).
    {"junk and a false sync", MpegHeader(Cd) + std::string(100, '\0') + MpegFrames(Cd, 100),
     {"mp3", 2606, false, 128, Cbr, 44100, 2}},
    // A header of 48,000 Hz whose next "frame" is the 44,100 Hz stream.
    {"false sync of another rate", MpegHeader({1, 3, 128, 48000}) + std::string(380, '\0') + MpegFrames(Cd, 100),
     {"mp3", 2606, false, 128, Cbr, 44100, 2}},
    {"junk with syncs", Junk(3001) + MpegFrames(Cd, 100), {"mp3", 2606, false, 128, Cbr, 44100, 2}},
    // The whole stream's counts in a file that holds 21 of its frames: the
    // length of what is there, at the counts' average bitrate.
    {"Xing of a cut file", XingFrame(Cd, "Xing", 1000, 800417) + MpegFrames(Cd, 20),
     {"mp3", 272, false, 245, Vbr, 44100, 2, "truncated: 99% of the audio missing"}},
    {"VBRI of a cut file", VbriFrame(Cd, 300000, 500) + MpegFrames(Cd, 239),
     {"mp3", 4351, false, 184, Vbr, 44100, 2, "truncated: 67% of the audio missing"}},
    // Cut in the Xing header's flags: a VBR stream of 42 bytes, estimated.
    {"Xing cut short", XingFrame(Cd, "Xing", 1000, 800417).substr(0, 42), {"mp3", 3, false, 128, Vbr, 44100, 2}},
    {"a header alone", MpegHeader(Cd), {"mp3", 0, false, 128, Cbr, 44100, 2}},
    {"zero frames", XingFrame(Cd, "Xing", 0, 800417) + MpegFrames(Cd, 99), {"mp3", 2606, false, 128, Vbr, 44100, 2}},
    // More frames than 41,700 bytes hold even at 32 kbit/s.
    {"frames the bytes cannot hold", XingFrame(Cd, "Xing", 0xFFFFFFFF, {}) + MpegFrames(Cd, 99),
     {"mp3", 2606, false, 128, Vbr, 44100, 2, "truncated: 100% of the audio missing"}},
    // The frame count stands; the bitrate comes from the audio's bytes.
    {"a byte count out of reach", XingFrame(Cd, "Xing", 100, 5) + MpegFrames(Cd, 100),
     {"mp3", 2612, true, 128, Vbr, 44100, 2}},
    {"a byte count past any bitrate", XingFrame(Cd, "Xing", 100, 0xFFFFFFFF) + MpegFrames(Cd, 100),
     {"mp3", 2612, true, 128, Vbr, 44100, 2}},
    // One frame of 26 ms in 41 KB: no bitrate the stream can have.
    {"too few frames", XingFrame(Cd, "Xing", 1, {}) + MpegFrames(Cd, 99), {"mp3", 26, true, -1, Vbr, 44100, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Check(Parsed(c.Bytes, c.AudioEnd), c.Want);
  }
}

TEST(MpegStream, NoFrameLeavesWhatWasThere)
{
  for (const std::string& bytes : {std::string(), Junk(5000), std::string(5000, '\0'), std::string("\xFF\xFB\x90")}) {
    AudioInfo info;
    info.Format = "mp3";
    ParseMpegStream(bytes, 0, static_cast<std::int64_t>(bytes.size()), info);
    EXPECT_EQ(info.Format, "mp3");
    EXPECT_EQ(info.LengthMillis, -1);
    EXPECT_EQ(info.Bitrate, -1);
    EXPECT_EQ(info.Mode, BitrateMode::Unknown);
    EXPECT_EQ(info.SampleRate, -1);
  }
}

TEST(MpegStream, AudioEndsBeforeTheTrailerAndAfterTheWindow)
{
  // A window of the first 4 KiB of 41,700 bytes of audio: the length is
  // the audio's, the bytes past the window never looked at.
  const std::string stream = MpegFrames(Cd, 100);
  AudioInfo info;
  ParseMpegStream(std::string_view(stream).substr(0, 4096), 1000, 1000 + 41700, info);
  EXPECT_EQ(info.LengthMillis, 2606);
  // Bytes past the audio's end (a trailer) are not the stream's.
  const std::string trailed = MpegFrames(Cd, 1) + Trailer("t");
  AudioInfo one;
  ParseMpegStream(trailed, 0, 417, one);
  EXPECT_EQ(one.LengthMillis, 26); // 417 bytes at 128 kbit/s
}

TEST(MpegStream, FilesReadInAWindow)
{
  // The ID3v2 tag ends where the audio starts; the frames start after junk
  // or zeros (padding the tag does not declare) of each size, some putting
  // the first header across the window's edge (8 KiB) or its Xing header
  // past it.
  TempDir dir;
  const std::string tag = "ID3\x04" + std::string(2, '\0') + std::string("\0\0\x07\x76", 4) + std::string(1014, '\0');
  for (std::size_t junk : {0, 1, 4000, 8190, 8191, 8189 - 40, 30000, 60000}) {
    for (bool zeros : {false, true}) {
      SCOPED_TRACE(junk);
      SCOPED_TRACE(zeros ? "zeros" : "junk");
      const std::string bytes = tag + (zeros ? std::string(junk, '\0') : Junk(junk)) +
                                XingFrame(Cd, "Xing", 1000, 800417) + MpegFrames(Cd, 20) + Trailer("t");
      WriteFile(dir / "a.mp3", bytes);
      ReadOnlyFile file;
      file.Open(dir / "a.mp3");
      AudioInfo info;
      ReadMpegStream(file, 1024, static_cast<std::int64_t>(bytes.size()) - 128, info);
      // The counts are the whole stream's; the file holds 21 frames of it.
      Check(info, {"mp3", 272, false, 245, BitrateMode::Vbr, 44100, 2, "truncated: 99% of the audio missing"});
    }
  }
  // The estimate counts the audio between the tag and the trailer only.
  const std::string cbr = tag + MpegFrames(Cd, 100) + Trailer("t");
  WriteFile(dir / "b.mp3", cbr);
  ReadOnlyFile file;
  file.Open(dir / "b.mp3");
  AudioInfo info;
  ReadMpegStream(file, 1024, static_cast<std::int64_t>(cbr.size()) - 128, info);
  Check(info, {"mp3", 2606, false, 128, BitrateMode::Cbr, 44100, 2});
}

TEST(MpegStream, ReadsAWindowNeverTheAudio)
{
  if (BytesRead().Value < 0)
    GTEST_SKIP() << "no /proc/self/io";
  TempDir dir;
  // 4 MB of audio: its first window. A frame after 100 KB of junk is past
  // the search, which stops at 64 KiB and a window. A file shorter than the
  // audio it is said to hold gives what it has.
  const struct {
    const char* Name;
    std::string Bytes;
    std::int64_t AudioEnd;
    int Rate;
    long long MostRead;
  } cases[] = {
    // Without a Xing header: and four windows further on, eight when the
    // bitrates differ.
    {"long", MpegFrames(Cd, 10000), 4170000, 44100, 8 * 1024 + 4 * 4 * 1024},
    {"long, varying", MpegFrames(Cd, 5000) + MpegFrames(MpegFrameSpec{1, 3, 320, 44100}, 2000), 4173000, 44100,
     8 * 1024 + 8 * 4 * 1024},
    {"far", Junk(100000) + MpegFrames(Cd, 20), 100000 + 20 * 417, -1, 72 * 1024},
    {"cut", MpegFrames(Cd, 2), 1 << 20, 44100, 834},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(dir / c.Name, c.Bytes);
    ReadOnlyFile file;
    file.Open(dir / c.Name);
    AudioInfo info;
    const ReadCount before = BytesRead();
    ReadMpegStream(file, 0, c.AudioEnd, info);
    EXPECT_LE(ReadSince(before), c.MostRead);
    EXPECT_EQ(info.SampleRate, c.Rate);
  }
}

// Taggers that add a tag rather than mend the one there: the stream is
// found after every tag, however large.
TEST(MpegStream, StreamAfterStackedTags)
{
  const auto tag = [](int version, std::size_t body) {
    return "ID3" + std::string{static_cast<char>(version), 0, 0} +
           std::string{static_cast<char>((body >> 21) & 0x7F), static_cast<char>((body >> 14) & 0x7F),
                       static_cast<char>((body >> 7) & 0x7F), static_cast<char>(body & 0x7F)} +
           std::string(body, '\0');
  };
  const std::string first = tag(4, 100);
  const std::string bytes = first + tag(3, 90000) + tag(2, 20) + MpegFrames(Cd, 100);
  AudioInfo info;
  ParseMpegStream(std::string_view(bytes).substr(first.size()), static_cast<std::int64_t>(first.size()),
                  static_cast<std::int64_t>(bytes.size()), info);
  Check(info, {"mp3", 2606, false, 128, BitrateMode::Cbr, 44100, 2});

  // make_odd_mp3.py's file: a 2.4 tag, a 2.3 tag of 70 KB, 200 frames.
  // mutagen 1.46 5.213 s, 128 kbit/s, 44,100 Hz, 2 channels; ffprobe 5.1
  // 5.2125 s, 44,100 Hz, 2 channels; TagLib 1.13 5,213 ms, 128 kbit/s.
  const std::string path = std::string(MELVANTA_ODD_FIXTURES) + "/id3-stacked.mp3";
  const std::string stacked = ReadFile(path);
  ReadOnlyFile file;
  file.Open(path);
  AudioInfo read;
  ReadMpegStream(file, ReadId3v2Header(stacked.data(), stacked.size())->TagSize, file.Size(), read);
  Check(read, {"mp3", 5213, false, 128, BitrateMode::Cbr, 44100, 2});
}

// Frames of other bitrates further on in a stream without a Xing or VBRI
// header: the windows at a quarter, half and three quarters of the audio
// and at its end find them; windows between those that differ most, and
// a window that holds the last frames of one bitrate and the first of the
// next, find where the bitrate changes; the length is the sum of each
// part's bytes over its own bitrate, within 5 % of the frames' length.
TEST(MpegStream, BitratesThatVaryWithoutAHeader)
{
  const MpegFrameSpec low{1, 3, 32, 44100};     // 104 bytes
  const MpegFrameSpec high{1, 3, 256, 44100};   // 835 bytes
  const MpegFrameSpec cd320{1, 3, 320, 44100};  // 1,044 bytes
  const MpegFrameSpec cd64{1, 3, 64, 44100};    // 208 bytes
  const MpegFrameSpec mono32{1, 3, 32, 44100, true};
  const MpegFrameSpec mono128{1, 3, 128, 44100, true};
  // A tag with a cover between two joined files: bytes that hold valid
  // headers, none of them a frame's length from the next.
  std::string cover = "ID3\x03" + std::string(6, '\0');
  while (cover.size() < 60000)
    cover += "\xFF\xFB\x90\x00" + std::string(996, '\x55');
  const struct {
    const char* What;
    std::string Bytes;
    int Frames; // what the stream holds, 26.122 ms each
    long long LengthMillis;
    int Bitrate;
    int Channels = 2;
  } cases[] = {
    // 5.224 s in 93,900 bytes; the first frame's bitrate gives 23.5 s,
    // a step between two windows taken for a slope 5.502 s.
    {"32 then 256 kbit/s", MpegFrames(low, 100) + MpegFrames(high, 100), 200, 5317, 141},
    {"256 then 32 kbit/s", MpegFrames(high, 100) + MpegFrames(low, 100), 200, 5322, 141},
    {"128 then 320 kbit/s", MpegFrames(Cd, 300) + MpegFrames(cd320, 300), 600, 15677, 224},
    {"320 then 128 kbit/s", MpegFrames(cd320, 300) + MpegFrames(Cd, 300), 600, 15648, 224},
    {"128, 320, 64 kbit/s", MpegFrames(Cd, 200) + MpegFrames(cd320, 200) + MpegFrames(cd64, 200), 600, 15563, 172},
    {"320 with a short 32 kbit/s end", MpegFrames(cd320, 500) + MpegFrames(low, 60), 560, 14565, 290},
    {"two files joined, a tag between", MpegFrames(Cd, 300) + cover + MpegFrames(cd320, 300), 600, 15999, 250},
    {"mono, 32 then 128 kbit/s", MpegFrames(mono32, 300) + MpegFrames(mono128, 300), 600, 15679, 80, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const AudioInfo info = Parsed(c.Bytes);
    Check(info, {"mp3", c.LengthMillis, false, c.Bitrate, BitrateMode::Vbr, 44100, c.Channels});
    const double frames = c.Frames * 1152.0 * 1000 / 44100;
    EXPECT_NEAR(double(info.LengthMillis), frames, frames * 0.05);
  }
  // The same bitrate in every window: as the first frame says.
  Check(Parsed(MpegFrames(high, 200)), {"mp3", 5219, false, 256, BitrateMode::Cbr, 44100, 2});
}

// make_odd_mp3.py's files, with what other readers list of them.
TEST(MpegStream, OddStreamsOfRealCollections)
{
  const std::string fixtures = MELVANTA_ODD_FIXTURES;
  const struct {
    const char* Name;
    Expected Want;
  } cases[] = {
    // LAME VBR without a Xing header: 1.5 s of silence, 2.5 s of noise.
    // Decoded (ffmpeg 5.1): 4.04 s. mutagen 1.46: 8.93 s at 32 kbit/s;
    // ffprobe: 8.232 s; TagLib 1.13: 8,930 ms at 32 kbit/s: the first
    // frame's bitrate. Its 155 frames last 4.049 s; here 4.047 s (the
    // windows at 0, 25, 50 and 75 % alone gave 3.846 s).
    {"vbr-noxing.mp3", {"mp3", 4047, false, 71, BitrateMode::Vbr, 44100, 1}},
    // Stereo noise that swells and fades. Decoded: 6.03 s. mutagen and
    // TagLib: 1.956 s at 256 kbit/s; ffprobe 5.852 s. Its 231 frames last
    // 6.034 s; here 6.009 s.
    {"vbr-noxing-swell.mp3", {"mp3", 6009, false, 83, BitrateMode::Vbr, 44100, 2}},
    // A Xing header counting 250 frames, 100 of them in the file. Decoded:
    // 2.58 s; mutagen, ffprobe and TagLib: 6.53 s, from the count.
    {"xing-truncated.mp3", {"mp3", 2601, false, 127, BitrateMode::Vbr, 44100, 2, "truncated: 60% of the audio missing"}},
    // An ID3v2 tag and 4 KB of bytes that hold no frame: mutagen "can't
    // sync to MPEG frame", ffprobe no stream, TagLib 0 ms and 0 Hz.
    {"no-audio.mp3", {"", -1, true, -1, BitrateMode::Unknown, -1, -1, "no audio stream"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = fixtures + "/" + c.Name;
    const std::string bytes = ReadFile(path);
    const std::optional<Id3v2Header> tag = ReadId3v2Header(bytes.data(), bytes.size());
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo info;
    ReadMpegStream(file, tag ? tag->TagSize : 0, file.Size(), info);
    Check(info, c.Want);
  }
}

TEST(MpegStream, LameStreamsAndTheirDamage)
{
  // Made by tests/fixtures/audio/make_mp3_fixtures.sh. mutagen 1.46 gives
  // the VBR file 1.071 s at 27.4 kbit/s; it and ffprobe give the CBR file
  // 1.280 s, its trailer taken for audio: 16 frames of 576 samples are
  // 1.152 s.
  const std::string fixtures = MELVANTA_AUDIO_FIXTURES;
  const std::string vbr = ReadFile(fixtures + "/lame-vbr.mp3");
  const std::string cbr = ReadFile(fixtures + "/lame-cbr.mp3");
  const std::int64_t tagEnd = ReadId3v2Header(vbr.data(), vbr.size())->TagSize;
  const auto frame = [&](std::size_t n) { return static_cast<std::size_t>(tagEnd) + n; };
  const Expected vbrStream{"mp3", 1071, true, 27, BitrateMode::Vbr, 22050, 1};
  const struct {
    const char* Name;
    std::string Bytes;
    std::int64_t AudioEnd; // -1: the file's end
    Expected Want;
  } cases[] = {
    {"VBR after an ID3v2 tag", vbr, -1, vbrStream},
    {"CBR before a trailer", cbr, static_cast<std::int64_t>(cbr.size()) - 128,
     {"mp3", 1152, false, 8, BitrateMode::Cbr, 8000, 1}},
    // The Xing header's counts are of a stream the file holds 3% of: the
    // length of that part, at the counts' average bitrate.
    {"VBR cut after two frames", vbr.substr(0, frame(300)), -1,
     {"mp3", 35, false, 27, BitrateMode::Vbr, 22050, 1, "truncated: 97% of the audio missing"}},
    // Cut in the Xing header (after the header and 9 bytes of side
    // information): 19 bytes of a VBR stream at its first frame's 56 kbit/s.
    {"VBR cut in its Xing header", vbr.substr(0, frame(4 + 9 + 6)), -1,
     {"mp3", 3, false, 56, BitrateMode::Vbr, 22050, 1}},
    {"VBR cut in its tag", vbr.substr(0, frame(0) - 100), -1,
     {"", -1, true, -1, BitrateMode::Unknown, -1, -1, "no audio stream"}},
    {"CBR cut in its first frame", cbr.substr(0, 30), -1, {"mp3", 30, false, 8, BitrateMode::Cbr, 8000, 1}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(dir / "f.mp3", c.Bytes);
    ReadOnlyFile file;
    file.Open(dir / "f.mp3");
    AudioInfo info;
    const std::int64_t size = file.Size();
    ReadMpegStream(file, std::min(tagEnd * (c.Bytes.compare(0, 3, "ID3") == 0), size),
                   c.AudioEnd < 0 ? size : c.AudioEnd, info);
    Check(info, c.Want);
  }
}

} // namespace
} // namespace melvanta::test
