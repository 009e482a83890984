// The MP4 reader on files made for each of its branches: aac.m4a and
// alac.m4a of tests/fixtures/audio, ac3, eac3, flac and opus .m4a of
// tests/fixtures/mp4 (made by the script there), and copies of them
// changed here. Other readers' values are written beside ours.
#include "formats/read_audio.h"
#include "tests/formats/read_bytes.h"
#include "runtime/read_only_file.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace melvanta::mp4_tests {

std::string Fixture(const std::string& name) { return test::FixtureBytes(name); }

AudioInfo ReadAll(const std::string& bytes) { return test::ReadAllFields(bytes, AudioKind::Mp4); }

std::uint32_t GetBe32(const std::string& bytes, std::size_t at)
{
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void SetBe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// The offsets of the atoms along `names`, each the first of its name in its
// parent (a meta has 4 bytes of version and flags, an stsd 8 before its
// children).
std::vector<std::size_t> Path(const std::string& m4a, std::initializer_list<const char*> names)
{
  std::vector<std::size_t> path;
  std::size_t at = 0;
  std::size_t end = m4a.size();
  for (const std::string name : names) {
    while (at + 8 <= end && m4a.compare(at + 4, 4, name) != 0)
      at += GetBe32(m4a, at);
    if (at + 8 > end)
      return {};
    path.push_back(at);
    end = at + GetBe32(m4a, at);
    at += 8 + (name == "meta" ? 4 : name == "stsd" ? 8 : 0);
  }
  return path;
}

// `m4a` with the atom at the end of `path` replaced by `atom`, its
// containers' sizes mended.
std::string Replace(const std::string& m4a, const std::vector<std::size_t>& path, const std::string& atom)
{
  std::string out = m4a;
  const std::size_t old = GetBe32(m4a, path.back());
  out.replace(path.back(), old, atom);
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    SetBe32(out, path[i], static_cast<std::uint32_t>(GetBe32(out, path[i]) + atom.size() - old));
  return out;
}

std::string Atom(const std::string& name, const std::string& body)
{
  std::string atom(4, '\0');
  SetBe32(atom, 0, static_cast<std::uint32_t>(8 + body.size()));
  return atom + name + body;
}

// An ilst item of its 8-byte header alone: it was read into a buffer of no
// room, a copy from a null pointer that the sanitizers stop at.
TEST(Mp4, AnEmptyItemIsNoText)
{
  const std::string m4a = Fixture("aac.m4a");
  const std::string empty = Replace(m4a, Path(m4a, {"moov", "udta", "meta", "ilst", "\251nam"}), Atom("\251nam", ""));
  const AudioInfo info = ReadAll(empty);
  EXPECT_EQ(info.Title, "");
  EXPECT_EQ(info.Artist, "Ария") << "the items after it are read";
  EXPECT_EQ(info.Album, "Химера");
  EXPECT_EQ(info.SampleRate, 8000);
}

// Every sample entry's stream. Beside each: ffprobe 5.1 and mutagen 1.46.
TEST(Mp4, EveryCodecGivesItsStream)
{
  struct Case {
    const char* File;
    const char* Format;
    std::int64_t Length;
    std::int32_t Bitrate, SampleRate, Channels;
  };
  const Case cases[] = {
    // ffprobe: 0.250 s, 96 kbit/s, 48000, 2; mutagen: 0.256 s, 96, 48000, 2.
    {"../mp4/ac3.m4a", "ac3", 256, 96, 48000, 2},
    // ffprobe: 192 kbit/s, 6 channels; mutagen: 2 channels (the entry's
    // field), no bitrate.
    {"../mp4/eac3.m4a", "eac3", 256, 192, 48000, 6},
    // ffprobe: 0.250 s, 108.9 kbit/s, 48000, 2; mutagen: 0.25 s, no bitrate.
    {"../mp4/flac.m4a", "flac", 250, 108, 48000, 2},
    // ffprobe: 28.8 kbit/s (its packets alone), 48000, 2; mutagen: 0.2565 s,
    // no bitrate.
    {"../mp4/opus.m4a", "opus", 257, 28, 48000, 2},
    // ffprobe: 52.2 kbit/s; mutagen and TagLib: 128 (the PCM rate).
    {"alac.m4a", "alac", 250, 52, 8000, 1},
    // ffprobe: 27.6 kbit/s, 1 channel; mutagen: 2 channels (the entry's).
    {"aac.m4a", "aac", 378, 28, 8000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const AudioInfo info = ReadAll(Fixture(c.File));
    EXPECT_EQ(info.Format, c.Format);
    EXPECT_EQ(info.LengthMillis, c.Length);
    EXPECT_EQ(info.Bitrate, c.Bitrate);
    EXPECT_EQ(info.SampleRate, c.SampleRate);
    EXPECT_EQ(info.Channels, c.Channels);
    EXPECT_EQ(info.Damage, "");
  }
}

// An mdhd of no duration: the movie header's.
TEST(Mp4, TheMovieDurationStandsInForTheTracks)
{
  const std::string m4a = Fixture("../mp4/ac3.m4a");
  std::string noTrackLength = m4a;
  const std::size_t mdhd = Path(m4a, {"moov", "trak", "mdia", "mdhd"}).back();
  SetBe32(noTrackLength, mdhd + 24, 0);
  const AudioInfo info = ReadAll(noTrackLength);
  EXPECT_EQ(info.LengthMillis, 251) << "mvhd: 251 ms; ffprobe 0.251 s";
  EXPECT_EQ(info.SampleRate, 48000);
}

// An esds whose average passes what the file's bytes allow: the audio's
// own average instead.
TEST(Mp4, ABitrateIsNoMoreThanTheFileHolds)
{
  std::string m4a = Fixture("aac.m4a");
  const std::size_t esds = m4a.find("esds");
  ASSERT_NE(esds, std::string::npos);
  // The DecoderConfigDescriptor's average bitrate, as the fixture lays it.
  std::size_t at = esds + 8 + 1;
  at += m4a.compare(at, 3, "\x80\x80\x80") == 0 ? 4 : 1;
  at += 3 + 1;
  at += m4a.compare(at, 3, "\x80\x80\x80") == 0 ? 4 : 1;
  SetBe32(m4a, at + 9, 900000000);
  EXPECT_EQ(ReadAll(m4a).Bitrate, 27) << "ffprobe: 27.6 kbit/s";
}

// Media data of 6 GiB (sparse) for a quarter of a second of ALAC: more than
// any stream of its channels and rate could fill, so the description's own
// figure (the PCM rate, 128) stands.
TEST(Mp4, MediaDataPastWhatTheStreamCanFillGiveNoAverage)
{
  const std::string m4a = Fixture("alac.m4a");
  const std::size_t mdat = Path(m4a, {"mdat"}).back();
  const std::size_t size = GetBe32(m4a, mdat);
  const std::uint64_t huge = std::uint64_t{6} << 30;
  std::string header("\0\0\0\1mdat", 8);
  for (int i = 7; i >= 0; --i)
    header += static_cast<char>((huge + 16) >> (8 * i));
  test::TempDir dir;
  const std::string path = dir / "sparse.m4a";
  {
    std::ofstream out(path, std::ios::binary);
    out << m4a.substr(0, mdat) << header;
    out.seekp(static_cast<std::streamoff>(mdat + 16 + huge));
    out << m4a.substr(mdat + size);
  }
  ReadOnlyFile file;
  file.Open(path);
  AudioInfo info;
  ReadAudioTags(file, AudioKind::Mp4, FieldSet(StreamFields()), info, nullptr);
  EXPECT_EQ(info.Bitrate, 128);
  EXPECT_EQ(info.LengthMillis, 250);
  EXPECT_EQ(info.Damage, "");
}

// Damage the headers show: the media data cut short, no sound track.
TEST(Mp4, DamageIsSaid)
{
  // moov first: cut inside the mdat, the stream and tag are whole.
  const std::string aac = Fixture("aac.m4a");
  const std::size_t mdat = Path(aac, {"mdat"}).back();
  const std::size_t size = GetBe32(aac, mdat);
  const AudioInfo cut = ReadAll(aac.substr(0, mdat + 8 + (size - 8) * 4 / 10));
  EXPECT_EQ(cut.Damage, "truncated: 60% of the audio missing");
  EXPECT_EQ(cut.LengthMillis, 378);
  EXPECT_EQ(cut.Bitrate, 28) << "held to the bytes the mdat declares, not those left";
  EXPECT_EQ(cut.Title, "Штиль");
  EXPECT_EQ(ReadAll(aac).Damage, "");

  // The sound track's handler made a video's.
  std::string video = aac;
  video.replace(Path(aac, {"moov", "trak", "mdia", "hdlr"}).back() + 16, 4, "vide");
  const AudioInfo silent = ReadAll(video);
  EXPECT_EQ(silent.Damage, "no audio stream");
  EXPECT_EQ(silent.Format, "");
  EXPECT_EQ(silent.Title, "Штиль");
}

// An unlisted item of 2 MiB, then a listed one past the item cap: neither
// is read, the items around them and the stream are.
TEST(Mp4, HugeItemsAreSkipped)
{
  const std::string m4a = Fixture("aac.m4a");
  const auto path = Path(m4a, {"moov", "udta", "meta", "ilst", "\251alb"});
  ASSERT_FALSE(path.empty());
  const std::string album = m4a.substr(path.back(), GetBe32(m4a, path.back()));
  const std::string flood = Replace(m4a, path, Atom("\251too", std::string(2 << 20, 'x')) + album);
  const AudioInfo info = ReadAll(flood);
  EXPECT_EQ(info.SampleRate, 8000);
  EXPECT_EQ(info.Title, "Штиль");
  EXPECT_EQ(info.Album, "Химера") << "an unlisted item is not read";

  const std::string big = Replace(m4a, path, Atom("\251alb", Atom("data", std::string(8, '\0') +
                                                                           std::string(2 << 20, 'x'))));
  const AudioInfo capped = ReadAll(big);
  EXPECT_EQ(capped.SampleRate, 8000);
  EXPECT_EQ(capped.Title, "Штиль");
  EXPECT_EQ(capped.Album, "");
  EXPECT_EQ(capped.Genre, "Rock") << "the items after it";
  EXPECT_EQ(capped.Track, 3);
}

} // namespace melvanta::mp4_tests
