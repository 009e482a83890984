// The ASF reader against TagLib's ASF::File, on the fixture (wma.wma of
// tests/fixtures/audio, made by make_fixtures.sh there: mutagen's tag) and
// copies of it changed here; and the values TagLib gets wrong.
#include "formats/read_audio.h"
#include "tests/formats/read_bytes.h"

#include <gtest/gtest.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace melvanta::asf_tests {

std::string Fixture(const std::string& name) { return test::FixtureBytes(name); }

AudioInfo ReadAll(const std::string& bytes) { return test::ReadAllFields(bytes, AudioKind::Asf); }

std::uint64_t GetLe(const std::string& bytes, std::size_t at, int width)
{
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void SetLe(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Where an object of `guid` (as the file lays it) starts.
std::size_t Find(const std::string& asf, const char* guid)
{
  return asf.find(std::string(guid, 16));
}

const char* const StreamGuid = "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65";
const char* const DataGuid = "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
const char* const ExtendedGuid = "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50";

// TagLib's values for `asf`.
AudioInfo ByTagLib(const std::string& asf)
{
  AudioInfo info;
  TagLib::ByteVectorStream stream(TagLib::ByteVector(asf.data(), static_cast<unsigned>(asf.size())));
  TagLib::ASF::File file(&stream, true);
  if (!file.isValid() || file.audioProperties() == nullptr)
    return info;
  const auto* p = file.audioProperties();
  auto positive = [](int value) { return value > 0 ? value : -1; };
  info.LengthMillis = positive(p->lengthInMilliseconds());
  info.Bitrate = positive(p->bitrate());
  info.SampleRate = positive(p->sampleRate());
  info.Channels = positive(p->channels());
  const TagLib::PropertyMap map = file.tag()->properties();
  auto text = [&](const char* key) { return map.contains(key) ? map[key].toString(" ").to8Bit(true) : std::string(); };
  info.Title = text("TITLE");
  info.Artist = text("ARTIST");
  info.Album = text("ALBUM");
  info.Year = text("DATE").substr(0, 4);
  info.Comment = text("COMMENT");
  info.AlbumArtist = text("ALBUMARTIST");
  info.Composer = text("COMPOSER");
  info.Cover = file.tag()->contains("WM/Picture");
  return info;
}

// The fixture and copies of it: the ordinary fields as TagLib gives them.
TEST(Asf, ReadsAsTagLibReadsIt)
{
  const std::string wma = Fixture("wma.wma");
  std::vector<std::pair<std::string, std::string>> variants = {{"as made", wma}};
  // The extended descriptions' count made 0: the texts of the content
  // description alone.
  std::string v = wma;
  SetLe(v, Find(wma, ExtendedGuid) + 24, 0, 2);
  variants.emplace_back("no extended texts", v);
  for (const auto& [what, bytes] : variants) {
    SCOPED_TRACE(what);
    const AudioInfo expected = ByTagLib(bytes);
    const AudioInfo info = ReadAll(bytes);
    EXPECT_EQ(info.Format, "wma");
    EXPECT_EQ(info.LengthMillis, expected.LengthMillis);
    EXPECT_EQ(info.Bitrate, expected.Bitrate);
    EXPECT_EQ(info.SampleRate, expected.SampleRate);
    EXPECT_EQ(info.Channels, expected.Channels);
    EXPECT_EQ(info.Title, expected.Title);
    EXPECT_EQ(info.Artist, expected.Artist);
    EXPECT_EQ(info.Album, expected.Album);
    EXPECT_EQ(info.Year, expected.Year);
    EXPECT_EQ(info.Comment, expected.Comment);
    EXPECT_EQ(info.AlbumArtist, expected.AlbumArtist);
    EXPECT_EQ(info.Composer, expected.Composer);
    EXPECT_EQ(info.Cover, expected.Cover);
    EXPECT_EQ(info.Damage, "");
  }
  // mutagen 1.46: 0.256 s, 32000 bit/s, 8000 Hz, 1 channel; ffprobe 32 kbit/s.
  const AudioInfo info = ReadAll(wma);
  EXPECT_EQ(info.LengthMillis, 256);
  EXPECT_EQ(info.Track, 3);
  EXPECT_EQ(info.TrackTotal, 12);
  EXPECT_EQ(info.Disc, 1);
  EXPECT_EQ(info.DiscTotal, 2);
  EXPECT_EQ(info.Genre, "Rock");
}

// A stream's average of 671 MB/s (TagLib, mutagen and ffprobe list 5,368,791
// kbit/s): past what the file's bytes allow, the data object's own average.
TEST(Asf, ABitrateIsNoMoreThanTheFileHolds)
{
  std::string wma = Fixture("wma.wma");
  const std::size_t stream = Find(wma, StreamGuid);
  ASSERT_NE(stream, std::string::npos);
  SetLe(wma, stream + 24 + 62, 671098875, 4);
  ASSERT_EQ(ByTagLib(wma).Bitrate, 5368791);
  const std::size_t data = Find(wma, DataGuid);
  const std::uint64_t payload = GetLe(wma, data + 16, 8) - 50;
  const AudioInfo info = ReadAll(wma);
  EXPECT_EQ(info.Bitrate, static_cast<std::int32_t>(payload * 8 / 256));
  EXPECT_LE(info.Bitrate, static_cast<std::int32_t>(wma.size() * 8 / 256 + 1));
  EXPECT_EQ(info.SampleRate, 8000);
}

TEST(Asf, DamageIsSaid)
{
  const std::string wma = Fixture("wma.wma");
  const std::size_t data = Find(wma, DataGuid);
  const std::uint64_t size = GetLe(wma, data + 16, 8);
  // Cut inside the data: what the header says is kept.
  const AudioInfo cut = ReadAll(wma.substr(0, data + 50 + (size - 50) * 4 / 10));
  EXPECT_EQ(cut.Damage, "truncated: 60% of the audio missing");
  EXPECT_EQ(cut.LengthMillis, 256);
  EXPECT_EQ(cut.Bitrate, 32) << "held to the bytes the data object declares, not those left";
  EXPECT_EQ(cut.Title, "Штиль");

  // The stream's type made another than audio.
  std::string video = wma;
  video[Find(wma, StreamGuid) + 24] = 'x';
  const AudioInfo silent = ReadAll(video);
  EXPECT_EQ(silent.Damage, "no audio stream");
  EXPECT_EQ(silent.Format, "");
  EXPECT_EQ(silent.Title, "Штиль");
}

// Extended descriptors that claim 65,535 entries, the first of them real:
// the tag keeps what there is, the stream is read.
TEST(Asf, LyingCountsEndTheTagNotTheStream)
{
  std::string wma = Fixture("wma.wma");
  SetLe(wma, Find(wma, ExtendedGuid) + 24, 65535, 2);
  const AudioInfo info = ReadAll(wma);
  EXPECT_EQ(info.Album, "Химера");
  EXPECT_EQ(info.Composer, "Kipelov");
  EXPECT_EQ(info.SampleRate, 8000);
  EXPECT_EQ(info.LengthMillis, 256);
}

} // namespace melvanta::asf_tests
