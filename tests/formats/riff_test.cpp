// WAV and AIFF files of the kinds that real collections hold and that
// TagLib 1.13 rejects (tests/fixtures/riff_ape, made by
// make_riff_fixtures.sh there; compare_riff.sh prints the other readers'
// values written beside each), damage the headers show, and an INFO list
// of millions of chunks.
#include "formats/read_audio.h"
#include "runtime/read_only_file.h"
#include "tests/support/child_process.h"
#include "tests/formats/riff_ape_support.h"
#include "tests/support/files.h"
#include "tests/support/read_count.h"
#include "tests/support/tag_fixtures.h"

#include "formats/reader_common.h"
#include "tests/support/taglib_values.h"

#include <gtest/gtest.h>
#include <taglib/aifffile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/wavfile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace melvanta {
namespace {

using test::AllFields;
using test::Bytes;
using test::Fixture;
using test::Le32;
using test::Odd;


AudioInfo ReadPath(const std::string& path)
{
  ReadOnlyFile file;
  file.Open(path);
  AudioInfo info;
  EXPECT_TRUE(ReadAudioTags(file, AudioKindOfName(path), AllFields(), info, nullptr));
  return info;
}

AudioInfo ReadBytes(const std::string& name, const std::string& bytes)
{
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, AudioKindOfName(name), AllFields(), info);
  return info;
}

struct OddFile {
  const char* File;
  std::int64_t LengthMillis;
  std::int32_t Bitrate, SampleRate, Channels;
  const char* Damage;
  const char* Title; ///< the INFO list's, where it is read
  // The other readers, as compare_riff.sh prints them (TagLib 1.13's
  // FileRef; mutagen 1.46; ffprobe 5.1): length, bitrate, rate, channels.
  const char* Others;
};

const OddFile OddFiles[] = {
  // ffmpeg to a pipe: the RIFF and data sizes all ones.
  {"pipe.wav", 250, 128, 8000, 1, "", "",
   "TagLib nothing; mutagen 268435.456 s 128k 8000 1; ffprobe 0.25 s 128k 8000 1"},
  {"data0.wav", 250, 128, 8000, 1, "", "Штиль",
   "TagLib nothing; mutagen 0 s 128k 8000 1; ffprobe 0.25 s 128k 8000 1"},
  // LISTs of an odd size and of a type that is not text, before fmt.
  {"oddlist.wav", 250, 128, 8000, 1, "", "Штиль",
   "TagLib 250 ms 128 8000 1; mutagen 0.25 s 128k 8000 1; ffprobe 0.25 s 128k 8000 1"},
  // An odd-sized chunk without its pad byte.
  {"unpadded.wav", 250, 128, 8000, 1, "", "Штиль",
   "TagLib 250 ms 128 8000 1; mutagen and ffprobe: no fmt chunk"},
  // Cut to 40% of its data chunk: the header's numbers, and the damage.
  {"short.wav", 250, 128, 8000, 1, "truncated: 60% of the audio missing", "Штиль",
   "TagLib nothing; mutagen 0.25 s 128k 8000 1; ffprobe 0.1 s 128k 8000 1"},
  {"nofmt.wav", -1, -1, -1, -1, "no audio stream", "Штиль",
   "TagLib 0 0 0 0; mutagen and ffprobe: no fmt chunk"},
  // ffmpeg to a pipe: FORM and SSND sizes and the frame count 0.
  {"pipe.aiff", 250, 128, 8000, 1, "", "",
   "TagLib nothing; mutagen: container chunk data size < 4; ffprobe: invalid data"},
  {"short.aiff", 250, 128, 8000, 1, "truncated: 60% of the audio missing", "",
   "TagLib nothing; mutagen 0.25 s 128k 8000 1; ffprobe: input/output error"},
};

TEST(RiffFiles, OddFilesGiveTheirStream)
{
  for (const OddFile& e : OddFiles) {
    SCOPED_TRACE(std::string(e.File) + ": " + e.Others);
    const AudioInfo info = ReadPath(Odd(e.File));
    EXPECT_EQ(info.LengthMillis, e.LengthMillis);
    EXPECT_EQ(info.Bitrate, e.Bitrate);
    EXPECT_EQ(info.SampleRate, e.SampleRate);
    EXPECT_EQ(info.Channels, e.Channels);
    EXPECT_EQ(info.Damage, e.Damage);
    EXPECT_EQ(info.Title, e.Title);
  }
}

// TagLib's properties of the same bytes, and the bitrate mode the reader
// gave when it went through TagLib's File classes.
AudioInfo TagLibs(const std::string& bytes, bool aiff)
{
  TagLib::ByteVector vector(bytes.data(), static_cast<unsigned>(bytes.size()));
  TagLib::ByteVectorStream stream(vector);
  AudioInfo info;
  if (aiff) {
    TagLib::RIFF::AIFF::File file(&stream);
    if (const auto* p = file.isValid() ? file.audioProperties() : nullptr) {
      ReadProperties(p, info);
      LengthFromSamples(p->sampleFrames(), info);
      const TagLib::ByteVector type = p->compressionType();
      if (!p->isAiffC() || type == "NONE" || type == "sowt" || type == "fl32" || type == "fl64")
        info.Mode = BitrateMode::Cbr;
    }
  } else {
    TagLib::RIFF::WAV::File file(&stream);
    if (const auto* p = file.isValid() ? file.audioProperties() : nullptr) {
      ReadProperties(p, info);
      LengthFromSamples(p->sampleFrames(), info);
      if (p->format() == 1 || p->format() == 3)
        info.Mode = BitrateMode::Cbr;
    }
  }
  return info;
}

TEST(RiffFiles, SampleFormatsReadAsTagLibDoes)
{
  // ffprobe and mutagen: 0.25 s at 8000 Hz for all; 256, 192, 768 and 64
  // kbit/s for float, 24-bit, six channels and A-law; 128, 256 and 64 for
  // the AIFF-C files (compare_riff.sh).
  const std::string files[] = {Fixture("info.wav"), Fixture("id3.wav"), Fixture("aiff.aiff"), Odd("float.wav"),
                               Odd("s24.wav"),       Odd("six.wav"),      Odd("alaw.wav"),        Odd("oddlist.wav"),
                               Odd("unpadded.wav"),  Odd("sowt.aiff"),    Odd("fl32.aiff"),       Odd("ulaw.aiff")};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string bytes = Bytes(path);
    const AudioInfo ours = ReadBytes(path, bytes);
    const AudioInfo theirs = TagLibs(bytes, path.ends_with(".aiff"));
    EXPECT_EQ(ours.LengthMillis, theirs.LengthMillis);
    EXPECT_EQ(ours.Bitrate, theirs.Bitrate);
    EXPECT_EQ(ours.SampleRate, theirs.SampleRate);
    EXPECT_EQ(ours.Channels, theirs.Channels);
    EXPECT_EQ(ours.Mode, theirs.Mode);
    EXPECT_EQ(ours.Damage, "");
  }
}

TEST(RiffFiles, DataSizesAWriterCouldNotKnowRunToTheEnd)
{
  const std::string wav = Bytes(Fixture("info.wav"));
  const std::size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  struct Case {
    const char* What;
    std::string Bytes;
    std::int64_t LengthMillis;
  };
  const Case cases[] = {
    {"all ones", wav.substr(0, data + 4) + Le32(0xFFFFFFFFu) + wav.substr(data + 8), 250},
    {"all ones, cut to half the audio", wav.substr(0, data + 4) + Le32(0xFFFFFFFFu) + wav.substr(data + 8, 2000), 125},
    {"zero", wav.substr(0, data + 4) + Le32(0) + wav.substr(data + 8), 250},
    // The file ends in the size field: no audio, no length, nothing said
    // of how much is missing.
    {"cut in the size", wav.substr(0, data + 6), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const AudioInfo info = ReadBytes("a.wav", c.Bytes);
    EXPECT_EQ(info.SampleRate, 8000);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.LengthMillis, c.LengthMillis);
    EXPECT_EQ(info.Damage, "");
    EXPECT_EQ(info.Title, "Штиль");
  }
}

TEST(RiffFiles, DamageIsSaidOnlyWhereTheFileIsShort)
{
  // Real files of every kind the fixtures hold say nothing; cut ones say
  // how much of their audio is gone.
  for (const char* name : {"info.wav", "id3.wav", "aiff.aiff"})
    EXPECT_EQ(ReadPath(Fixture(name)).Damage, "") << name;
  const std::string wav = Bytes(Fixture("id3.wav"));
  const std::size_t data = wav.find("data") + 8;
  EXPECT_EQ(ReadBytes("a.wav", wav.substr(0, data + 4000 - 40)).Damage, "truncated: 1% of the audio missing");
  // A size off by a few bytes is not taken for a cut.
  EXPECT_EQ(ReadBytes("a.wav", wav.substr(0, data + 4000 - 18)).Damage, "");
  EXPECT_EQ(ReadBytes("a.wav", wav.substr(0, data + 1)).Damage, "truncated: 100% of the audio missing");
  EXPECT_EQ(ReadBytes("a.wav", wav.substr(0, data)).Damage, "truncated: 100% of the audio missing");
  EXPECT_EQ(ReadBytes("a.wav", "RIFF\0\0\0\0WAVE").Damage, "no audio stream");
  EXPECT_EQ(ReadBytes("a.wav", "not a wav file").Damage, "no audio stream");
  EXPECT_EQ(ReadBytes("a.aiff", "FORM\0\0\0\4AIFF").Damage, "no audio stream");
}

// An INFO list of `count` empty chunks after a title, then the format and
// data chunks of the fixture: 8 bytes a chunk.
std::string InfoFlood(std::size_t count)
{
  const std::string wav = Bytes(Fixture("info.wav"));
  const std::size_t fmt = wav.find("fmt ");
  const std::string title = "INAM" + Le32(6) + std::string("Flood\0", 6);
  std::string items = "INFO" + title;
  items.reserve(items.size() + count * 8);
  for (std::size_t i = 0; i < count; ++i)
    items += std::string("ISFT\0\0\0\0", 8);
  items += "IART" + Le32(4) + "Late";
  std::string body = "LIST" + Le32(static_cast<std::uint32_t>(items.size())) + items;
  body += wav.substr(fmt, 24) + wav.substr(wav.find("data"));
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size() + 4)) + "WAVE" + body;
}

// An ID3v2 tag in a WAV's id3 chunk with a cover: the cover is left unread,
// and the fields are those of the same tag with a small picture.
TEST(RiffFiles, ACoverInTheId3ChunkIsLeftUnread)
{
  if (test::BytesRead().Value < 0)
    GTEST_SKIP() << "no /proc/self/io";
  const std::string wav = Bytes(Fixture("info.wav"));
  const std::size_t fmt = wav.find("fmt ");
  test::TempDir dir;
  AudioInfo infos[2];
  long long reads[2] = {};
  for (const std::size_t picture : {std::size_t{100}, std::size_t{300000}}) {
    const std::string frames = test::RawFrame(3, "TIT2", std::string("\0Before", 7)) +
                               test::RawFrame(3, "APIC", std::string("\0image/png\0\3\0", 13) + std::string(picture, 'P')) +
                               test::RawFrame(3, "TPE1", std::string("\0After", 6)) + std::string(600, '\0');
    std::string tag = test::RawTag(3, 0, frames.size(), frames);
    if (tag.size() % 2 != 0)
      tag += '\0';
    std::string body = wav.substr(fmt, 24) + wav.substr(wav.find("data"));
    body += "id3 " + test::Le32(static_cast<std::uint32_t>(tag.size())) + tag;
    const std::string path = dir / "a.wav";
    test::WriteFile(path, "RIFF" + test::Le32(static_cast<std::uint32_t>(body.size() + 4)) + "WAVE" + body);
    const std::size_t i = picture > 1000 ? 1 : 0;
    ReadOnlyFile file;
    file.Open(path);
    const test::ReadCount before = test::BytesRead();
    ASSERT_TRUE(ReadAudioTags(file, AudioKind::Wav, AllFields(), infos[i], nullptr));
    reads[i] = test::ReadSince(before);
  }
  for (const AudioInfo& info : infos) {
    EXPECT_EQ(info.Title, "Before");
    EXPECT_EQ(info.Artist, "After");
    EXPECT_TRUE(info.Cover);
    EXPECT_EQ(info.SampleRate, infos[0].SampleRate);
    EXPECT_EQ(info.LengthMillis, infos[0].LengthMillis);
  }
  EXPECT_LT(reads[1], 32 * 1024);
}

TEST(RiffFiles, AnInfoFloodEndsTheListNotTheStream)
{
  {
    // A few items are all read.
    const AudioInfo info = ReadBytes("a.wav", InfoFlood(10));
    EXPECT_EQ(info.Title, "Flood");
    EXPECT_EQ(info.Artist, "Late");
  }
#ifdef MELVANTA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
#else
  test::TempDir dir;
  const std::string path = dir / "flood.wav";
  test::WriteFile(path, InfoFlood(2'500'000));
  const int result = test::RunUnderAddressSpace(std::size_t{256} << 20, [&] {
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo info;
    if (!ReadAudioTags(file, AudioKind::Wav, AllFields(), info, nullptr))
      return 4;
    // The title before the flood is kept, the artist after it is not.
    if (info.Title != "Flood" || !info.Artist.empty())
      return 5;
    return info.SampleRate == 8000 && info.LengthMillis == 250 ? 0 : 6;
  });
  EXPECT_EQ(result, 0) << "3: no limit, 4: refused, 5: other texts, 6: no stream";
#endif
}

} // namespace
} // namespace melvanta
