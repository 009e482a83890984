// The APE family's stream headers, read by our own readers: the same
// values as TagLib's properties on the fixtures, on files ffmpeg writes
// (tests/fixtures/riff_ape, made by make_ape_fixtures.sh there; ffprobe's
// and mutagen's values beside them) and on older headers built here; and
// the damage the headers show.
#include "formats/read_audio.h"
#include "formats/reader_common.h"
#include "tests/support/taglib_values.h"
#include "tests/formats/riff_ape_support.h"

#include <gtest/gtest.h>
#include <taglib/apefile.h>
#include <taglib/mpcfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavpackfile.h>

#include <memory>
#include <string>

namespace melvanta {
namespace {

using test::AllFields;
using test::Bytes;
using test::Fixture;
using test::Le32;
using test::Odd;

AudioInfo Ours(const std::string& bytes, AudioKind kind)
{
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, kind, AllFields(), info);
  return info;
}

// TagLib's properties of the same bytes, as the readers gave them when
// they went through TagLib's File classes.
AudioInfo TagLibs(const std::string& bytes, AudioKind kind)
{
  TagLib::ByteVector vector(bytes.data(), static_cast<unsigned>(bytes.size()));
  TagLib::ByteVectorStream stream(vector);
  std::unique_ptr<TagLib::File> file;
  switch (kind) {
  case AudioKind::Ape: file = std::make_unique<TagLib::APE::File>(&stream); break;
  case AudioKind::WavPack: file = std::make_unique<TagLib::WavPack::File>(&stream); break;
  case AudioKind::Musepack: file = std::make_unique<TagLib::MPC::File>(&stream); break;
  default: file = std::make_unique<TagLib::TrueAudio::File>(&stream); break;
  }
  AudioInfo info;
  const TagLib::AudioProperties* p = file->isValid() ? file->audioProperties() : nullptr;
  ReadProperties(p, info);
  unsigned long long samples = 0;
  if (const auto* ape = dynamic_cast<const TagLib::APE::Properties*>(p))
    samples = ape->sampleFrames();
  else if (const auto* wv = dynamic_cast<const TagLib::WavPack::Properties*>(p))
    samples = wv->sampleFrames();
  else if (const auto* mpc = dynamic_cast<const TagLib::MPC::Properties*>(p))
    samples = mpc->sampleFrames();
  else if (const auto* tta = dynamic_cast<const TagLib::TrueAudio::Properties*>(p))
    samples = tta->sampleFrames();
  LengthFromSamples(samples, info);
  return info;
}

// Musepack SV7's fixed header: frames, the rate's index, the gains, and
// the word whose top bit says the last frame's length follows, then
// stand-in frame bytes.
std::string Sv7(std::uint32_t frames, std::uint32_t rateIndex, std::uint32_t gapless)
{
  return "MP+\x17" + Le32(frames) + Le32(rateIndex << 16) + std::string(8, '\0') + Le32(gapless) +
         std::string(32, '\0') + std::string(3000, '\x55');
}

// A Monkey's Audio header older than 3.98: version, compression, channels,
// rate, frames, the last frame's blocks, then a WAV header.
std::string OldMac(unsigned version, unsigned compression, std::uint32_t frames, std::uint32_t last)
{
  auto le16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  return "MAC " + le16(version) + le16(compression) + le16(0) + le16(2) + Le32(44100) + Le32(44) + Le32(0) +
         Le32(frames) + Le32(last) + std::string(16, '\0') + "WAVEfmt " + std::string(20, '\0') +
         std::string(4000, '\x33');
}

TEST(ApeFamily, HeadersReadAsTagLibDoes)
{
  struct Case {
    const char* What;
    std::string Bytes;
    AudioKind Kind;
    // Ours where TagLib counts the channels of the blocks the file holds
    // and the first block lists more; 0: TagLib's.
    int Channels = 0;
  };
  const Case cases[] = {
    {"ape.ape", Bytes(Fixture("ape.ape")), AudioKind::Ape},
    {"wavpack.wv", Bytes(Fixture("wavpack.wv")), AudioKind::WavPack},
    {"musepack.mpc (SV8)", Bytes(Fixture("musepack.mpc")), AudioKind::Musepack},
    {"tta.tta", Bytes(Fixture("tta.tta")), AudioKind::Tta},
    // ffprobe 7000 Hz, 1 channel, 0.5 s; mutagen: "list index out of range".
    {"rate7000.wv", Bytes(Odd("rate7000.wv")), AudioKind::WavPack},
    // ffprobe 8000 Hz, 6 channels, 0.5 s; mutagen 8000 Hz, 2 channels, 0.5 s.
    {"six.wv", Bytes(Odd("six.wv")), AudioKind::WavPack},
    // ffprobe and mutagen 44100 Hz, 3 s (mutagen gives no channels).
    {"stereo.tta", Bytes(Odd("stereo.tta")), AudioKind::Tta},
    {"cut.tta", Bytes(Odd("cut.tta")), AudioKind::Tta},
    // Cut in the second of its three blocks: wvunpack 5.6 and ffprobe 5.1
    // 6 channels (5.1), 8000 Hz, 0.5 s; mutagen 1.46 2 channels; TagLib
    // 1.13 4.
    {"cut.wv", Bytes(Odd("cut.wv")), AudioKind::WavPack, 6},
    // The wavpack encoder's six channels, cut in their second block (one
    // channel) after a first of two: wvunpack and ffprobe 6 channels (5.1),
    // 8000 Hz, 0.5 s; mutagen 2 channels; TagLib 3.
    {"cut-encoder.wv", Bytes(Odd("cut-encoder.wv")), AudioKind::WavPack, 6},
    {"cut.ape", Bytes(Odd("cut.ape")), AudioKind::Ape},
    {"SV7", Sv7(100, 1, 0), AudioKind::Musepack},
    // mutagen too gives 2.599 s for both.
    {"SV7, gapless", Sv7(100, 0, 0x80000000u | (700u << 20)), AudioKind::Musepack},
    {"APE 3.97", OldMac(3970, 2000, 3, 1000), AudioKind::Ape},
    {"APE 3.80, extra high", OldMac(3800, 4000, 3, 1000), AudioKind::Ape},
    {"APE 3.80", OldMac(3800, 2000, 3, 1000), AudioKind::Ape},
    {"APE without frames", OldMac(3970, 2000, 0, 0), AudioKind::Ape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const AudioInfo ours = Ours(c.Bytes, c.Kind);
    const AudioInfo theirs = TagLibs(c.Bytes, c.Kind);
    EXPECT_EQ(ours.LengthMillis, theirs.LengthMillis);
    EXPECT_EQ(ours.Bitrate, theirs.Bitrate);
    EXPECT_EQ(ours.SampleRate, theirs.SampleRate);
    EXPECT_EQ(ours.Channels, c.Channels != 0 ? c.Channels : theirs.Channels);
  }
}

// A file cut inside its first blocks whose first block lists no channels
// (ffmpeg's cut file, its list renamed to an id no reader knows): the
// blocks there are tell no count, so none is given.
TEST(ApeFamily, NoChannelsGuessedFromTheBlocksOfACutFile)
{
  std::string bytes = Bytes(Odd("cut.wv"));
  ASSERT_EQ(bytes.substr(32, 2), std::string("\x4d\x03", 2)); // the list, odd-sized, 5 bytes
  bytes[32] = '\x7f';
  const AudioInfo info = Ours(bytes, AudioKind::WavPack);
  EXPECT_EQ(info.Channels, -1);
  EXPECT_EQ(info.SampleRate, 8000);
  EXPECT_EQ(info.LengthMillis, 500);
}

TEST(ApeFamily, DamageIsSaidOnlyWhereTheHeadersShowIt)
{
  struct Case {
    std::string Bytes;
    AudioKind Kind;
    const char* Damage;
  };
  const Case cases[] = {
    {Bytes(Fixture("ape.ape")), AudioKind::Ape, ""},
    {Bytes(Fixture("wavpack.wv")), AudioKind::WavPack, ""},
    {Bytes(Fixture("musepack.mpc")), AudioKind::Musepack, ""},
    {Bytes(Fixture("tta.tta")), AudioKind::Tta, ""},
    {Bytes(Odd("rate7000.wv")), AudioKind::WavPack, ""},
    {Bytes(Odd("six.wv")), AudioKind::WavPack, ""},
    {Bytes(Odd("stereo.tta")), AudioKind::Tta, ""},
    // Each cut to 40% of its bytes: the seek table's frame sizes, the last
    // block's samples, the descriptor's frame bytes.
    {Bytes(Odd("cut.tta")), AudioKind::Tta, "truncated: 60% of the audio missing"},
    {Bytes(Odd("cut.wv")), AudioKind::WavPack, "truncated: 100% of the audio missing"},
    {Bytes(Odd("cut.ape")), AudioKind::Ape, "truncated: 50% of the audio missing"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ours(c.Bytes, c.Kind).Damage, c.Damage) << c.Bytes.size();
}

} // namespace
} // namespace melvanta
