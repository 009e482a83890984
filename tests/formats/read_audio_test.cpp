// Files that are not MP3, read through TagLib: one fixture per format
// (tests/fixtures/audio, made by make_fixtures.sh there) with known tags and
// stream parameters, damaged and truncated copies of them, the budget, and
// an ID3 chunk built to cost more than any real tag.
#include "formats/read_audio.h"
#include "formats/id3v2_header.h"
#include "formats/id3v2.h"
#include "list/read_plan.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/read_count.h"

#include <gtest/gtest.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <fstream>
#include <functional>
#include <string>
#include <optional>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace melvanta {
namespace {

std::string Fixture(const std::string& name) { return std::string(MELVANTA_AUDIO_FIXTURES) + "/" + name; }
// The Ogg and FLAC stream fixtures (tests/fixtures/streams, made by
// make_stream_fixtures.sh there).
std::string StreamFixture(const std::string& name) { return std::string(MELVANTA_AUDIO_FIXTURES) + "/../streams/" + name; }

std::string Bytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

FieldSet AllFields()
{
  FieldSet set;
  for (std::size_t i = 0; i < FieldCount; ++i)
    set.Add(static_cast<Field>(i));
  return set;
}

bool Read(const std::string& path, AudioInfo& info, FieldSet fields = AllFields(), FetchBudget* budget = nullptr)
{
  ReadOnlyFile file;
  file.Open(path);
  return ReadAudioTags(file, AudioKindOfName(path), fields, info, budget);
}

std::vector<std::string> Tags(const AudioInfo& info)
{
  return std::vector<std::string>(info.TagNames, info.TagNames + info.TagCount);
}

// Whether the ID3v2 reader gives the further frames (album artist, genre,
// composer, track, disc, picture) when asked: the chunks and prefixes below
// are read by it, so those fields are checked once it does.
bool Id3v2ReadsMore()
{
  const std::string frames = test::RawFrame(4, "TPE2", std::string("\3Various", 8));
  Id3v2Texts texts;
  texts.WantMore = true;
  ReadId3v2FromBytes(test::RawTag(4, 0, frames.size(), frames), ListEncoding::Utf8, texts);
  return texts.AlbumArtist == "Various";
}

struct Expected {
  const char* File;
  const char* Format;
  std::int64_t LengthMillis;
  std::int32_t Bitrate;
  BitrateMode Mode;
  std::int32_t SampleRate;
  std::int32_t Channels;
  // The texts' own tag: the same everywhere but for these.
  const char* Comment;
  const char* Genre;
  std::int32_t TrackTotal, Disc, DiscTotal;
  bool Cover;
  std::vector<std::string> TagNames;
  bool ById3v2; ///< the tag is ID3v2 (see Id3v2ReadsMore)
  bool Rich = true; ///< album artist, composer; false: RIFF INFO, which has neither
};

constexpr BitrateMode U = BitrateMode::Unknown;
constexpr BitrateMode Cbr = BitrateMode::Cbr;

const Expected Fixtures[] = {
  {"flac.flac", "flac", 250, 24, U, 8000, 1, "c1", "Rock", 12, 1, 2, true, {"Vorbis"}, false},
  // The Ogg bitrates are the audio pages' bytes over the length: TagLib
  // counts the header pages' overhead as audio (34, 31, 82 and 19 here, in
  // a quarter of a second), mutagen gives Vorbis's nominal 112 and no
  // other, ffprobe the whole file's (204, 302, 103, 59).
  {"vorbis.ogg", "vorbis", 250, 31, U, 44100, 2, "c1", "Rock", 12, 1, 2, true, {"Vorbis"}, false},
  {"flac.oga", "flac", 250, 25, U, 8000, 1, "c1", "Rock", 12, 1, 2, false, {"Vorbis"}, false},
  {"opus.opus", "opus", 250, 80, U, 48000, 1, "c1", "Rock", 12, 1, 2, false, {"Vorbis"}, false},
  {"speex.spx", "speex", 250, 17, U, 8000, 1, "c1", "Rock", 12, 1, 2, false, {"Vorbis"}, false},
  {"aac.m4a", "aac", 378, 28, U, 8000, 1, "c1", "Rock", 12, 1, 2, true, {"MP4"}, false},
  {"alac.m4a", "alac", 250, 52, U, 8000, 1, "c1", "Rock", 12, 1, 2, true, {"MP4"}, false},
  {"wma.wma", "wma", 256, 32, U, 8000, 1, "c1", "Rock", 12, 1, 2, false, {"ASF"}, false},
  {"id3.wav", "wav", 250, 128, Cbr, 8000, 1, "c1", "Rock", 12, 1, 2, true, {"ID3v2.4"}, true},
  {"info.wav", "wav", 250, 128, Cbr, 8000, 1, "c1", "Rock", -1, -1, -1, false, {"RIFF INFO"}, false, false},
  {"aiff.aiff", "aiff", 250, 128, Cbr, 8000, 1, "c1", "Rock", 12, 1, 2, true, {"ID3v2.3"}, true},
  // The comment is its ID3v1 trailer's, which the row reads (the reader
  // keeps the trailer as it stands).
  {"ape.ape", "ape", 250, 35, U, 8000, 1, "", "Rock", 12, 1, 2, false, {"APE", "ID3v1"}, false},
  {"wavpack.wv", "wavpack", 250, 50, U, 8000, 1, "c1", "Rock", 12, 1, 2, false, {"APE"}, false},
  {"musepack.mpc", "musepack", 250, 79, U, 44100, 2, "c1", "Rock", 12, 1, 2, false, {"APE"}, false},
  {"tta.tta", "tta", 250, 46, U, 8000, 1, "c1", "Rock", 12, 1, 2, true, {"ID3v2.4"}, true},
};

TEST(AudioTags, EveryFormatGivesItsStreamAndTags)
{
  QuietTagLib();
  const bool more = Id3v2ReadsMore();
  for (const Expected& e : Fixtures) {
    SCOPED_TRACE(e.File);
    AudioInfo info;
    ASSERT_TRUE(Read(Fixture(e.File), info));
    EXPECT_EQ(info.Format, e.Format);
    EXPECT_EQ(info.LengthMillis, e.LengthMillis);
    EXPECT_TRUE(info.LengthExact);
    EXPECT_EQ(info.Bitrate, e.Bitrate);
    EXPECT_EQ(info.Mode, e.Mode);
    EXPECT_EQ(info.SampleRate, e.SampleRate);
    EXPECT_EQ(info.Channels, e.Channels);
    EXPECT_EQ(info.Title, "Штиль");
    EXPECT_EQ(info.Artist, "Ария");
    EXPECT_EQ(info.Album, "Химера");
    EXPECT_EQ(info.Year, "2001");
    EXPECT_EQ(info.Comment, e.Comment);
    EXPECT_EQ(Tags(info), e.TagNames);
    EXPECT_EQ(info.HasTrailer, e.TagNames.back() == "ID3v1");
    if (e.ById3v2 && !more)
      continue;
    EXPECT_EQ(info.Genre, e.Genre);
    EXPECT_EQ(info.Track, 3);
    EXPECT_EQ(info.TrackTotal, e.TrackTotal);
    EXPECT_EQ(info.Disc, e.Disc);
    EXPECT_EQ(info.DiscTotal, e.DiscTotal);
    EXPECT_EQ(info.AlbumArtist, e.Rich ? "Various" : "");
    EXPECT_EQ(info.Composer, e.Rich ? "Kipelov" : "");
    EXPECT_EQ(info.Cover, e.Cover);
  }
}

TEST(AudioTags, AnId3v2TagBeforeTheStreamComesAfterItsOwnTag)
{
  // FLAC and WavPack with an ID3v2 tag in front (TagLib's FLAC::File reads
  // one, its WavPack::File does not know it): the stream is found after it,
  // the format's own tag is preferred and the ID3v2 tag fills what it lacks.
  test::TempDir dir;
  test::V2Spec spec;
  spec.Title = "Other title";
  spec.Comments.push_back({"", "From ID3v2"});
  const std::string tag = test::Id3v2Tag(spec);
  for (const char* name : {"flac.flac", "wavpack.wv"}) {
    SCOPED_TRACE(name);
    std::string bytes = Bytes(Fixture(name));
    if (std::string(name) == "flac.flac") {
      // Without the comment in the fixture's Vorbis comment.
      const std::size_t comment = bytes.find("COMMENT=c1");
      ASSERT_NE(comment, std::string::npos);
      bytes.replace(comment, 10, "XOMMENT=c1");
    }
    const std::string path = dir / name;
    test::WriteFile(path, tag + bytes);
    AudioInfo info;
    ASSERT_TRUE(Read(path, info));
    EXPECT_EQ(info.Title, "Штиль");
    EXPECT_EQ(info.SampleRate, 8000);
    EXPECT_EQ(info.LengthMillis, 250);
    EXPECT_EQ(info.Comment, std::string(name) == "flac.flac" ? "From ID3v2" : "c1");
    ASSERT_EQ(info.TagCount, 2u);
    EXPECT_EQ(info.TagNames[1], "ID3v2.4");
  }
}

TEST(AudioTags, OnlyTheAskedPartsAreRead)
{
  FieldSet texts;
  texts.Add(Field::Title);
  AudioInfo info;
  ASSERT_TRUE(Read(Fixture("aac.m4a"), info, texts));
  EXPECT_EQ(info.Title, "Штиль");
  EXPECT_EQ(info.LengthMillis, -1);
  EXPECT_EQ(info.SampleRate, -1);

  FieldSet none;
  none.Add(Field::Name);
  none.Add(Field::Size);
  ASSERT_TRUE(Read(Fixture("flac.flac"), info, none));
  EXPECT_EQ(info.Format, "");
  EXPECT_EQ(info.Title, "");
}

// A copy of a fixture with its bytes changed, read: whatever it gives, the
// read ends, without an exception, with texts that are UTF-8.
void ReadDamaged(const test::TempDir& dir, const std::string& name, const std::string& bytes, AudioInfo& info)
{
  const std::string path = dir / name;
  test::WriteFile(path, bytes);
  ASSERT_TRUE(Read(path, info));
  for (const std::string* text : {&info.Title, &info.Artist, &info.Album, &info.Comment})
    EXPECT_EQ(text->find('\0'), std::string::npos);
}

TEST(AudioTags, TruncatedFilesGiveWhatTheyHold)
{
  test::TempDir dir;
  for (const Expected& e : Fixtures) {
    const std::string whole = Bytes(Fixture(e.File));
    for (std::size_t cut : {std::size_t{0}, std::size_t{4}, std::size_t{11}, std::size_t{40}, whole.size() / 3,
                            whole.size() / 2, whole.size() - 129, whole.size() - 1}) {
      SCOPED_TRACE(std::string(e.File) + " cut at " + std::to_string(cut));
      AudioInfo info;
      ReadDamaged(dir, e.File, whole.substr(0, cut), info);
      if (cut < Id3v2HeaderSize) {
        EXPECT_EQ(info.TagCount, 0u);
      }
    }
  }
}

void PutBe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

TEST(AudioTags, LyingSizesAreHeldToTheFile)
{
  test::TempDir dir;
  AudioInfo info;
  {
    // moov declaring 4 GiB, then 2^62 bytes as a 64-bit size, in a file
    // whose moov is at its end.
    std::string m4a = Bytes(Fixture("alac.m4a"));
    const std::size_t moov = m4a.find("moov") - 4;
    std::string lying = m4a;
    PutBe32(lying, moov, 0xFFFFFFFFu);
    ReadDamaged(dir, "a.m4a", lying, info);
    lying = m4a.substr(0, moov) + std::string("\0\0\0\1moov\x40\0\0\0\0\0\0\0", 16) + m4a.substr(moov + 8);
    ReadDamaged(dir, "b.m4a", lying, info);
    // An ilst item (the title) of 1 GiB: the rest of the moov is cut short.
    lying = m4a;
    PutBe32(lying, m4a.find("\xA9nam") - 4, 0x40000000u);
    ReadDamaged(dir, "c.m4a", lying, info);
    EXPECT_EQ(info.Format, "alac");
    EXPECT_EQ(info.SampleRate, 8000);
  }
  {
    // A Vorbis comment block whose length passes the end of the file.
    std::string flac = Bytes(Fixture("flac.flac"));
    std::size_t at = 4;
    while (at + 4 <= flac.size() && (flac[at] & 0x7F) != 4)
      at += 4 + ((std::size_t{static_cast<unsigned char>(flac[at + 1])} << 16) |
                 (std::size_t{static_cast<unsigned char>(flac[at + 2])} << 8) |
                 static_cast<unsigned char>(flac[at + 3]));
    ASSERT_LT(at + 4, flac.size());
    flac[at + 1] = '\xFF';
    ReadDamaged(dir, "a.flac", flac, info);
    EXPECT_EQ(info.SampleRate, 8000) << "the blocks before it are read";
    EXPECT_EQ(info.Title, "");
  }
  {
    // An Ogg page whose segment table says 255 segments of 255 bytes, and
    // one whose header is cut.
    std::string ogg = Bytes(Fixture("vorbis.ogg"));
    const std::size_t second = ogg.find("OggS", 4);
    ASSERT_NE(second, std::string::npos);
    std::string lying = ogg;
    lying[second + 26] = '\xFF';
    for (std::size_t i = 0; i < 255 && second + 27 + i < lying.size(); ++i)
      lying[second + 27 + i] = '\xFF';
    ReadDamaged(dir, "a.ogg", lying, info);
    EXPECT_EQ(info.Format, "vorbis");
    ReadDamaged(dir, "b.ogg", ogg.substr(0, second + 20), info);
  }
  {
    // A WAV whose data chunk declares 4 GiB.
    std::string wav = Bytes(Fixture("info.wav"));
    const std::size_t data = wav.find("data");
    for (int i = 0; i < 4; ++i)
      wav[data + 4 + static_cast<std::size_t>(i)] = '\xFF';
    ReadDamaged(dir, "a.wav", wav, info);
  }
}

// MP4 atoms nested a hundred thousand deep, and a million of them side by
// side: TagLib would recurse and build without end.
TEST(AudioTags, AtomFloodsEndAtTheCaps)
{
  test::TempDir dir;
  std::string ftyp("\0\0\0\x14" "ftypM4A \0\0\0\0M4A ", 20);
  std::string nested;
  const std::uint32_t depth = 100000;
  nested.reserve(depth * 8);
  for (std::uint32_t i = 0; i < depth; ++i) {
    std::string header("\0\0\0\0moov", 8);
    PutBe32(header, 0, (depth - i) * 8);
    nested += header;
  }
  AudioInfo info;
  ReadDamaged(dir, "deep.m4a", ftyp + nested, info);

  std::string wide("\0\0\0\0moov", 8);
  const std::uint32_t atoms = 1000000;
  PutBe32(wide, 0, 8 + atoms * 8);
  for (std::uint32_t i = 0; i < atoms; ++i)
    wide += std::string("\0\0\0\x08" "free", 8);
  ReadDamaged(dir, "wide.m4a", ftyp + wide, info);
}

// The offsets of the atoms along `names` from the top, each the first of
// its name among its parent's children (TagLib's containers: a meta may be
// a full atom, an stsd has 8 bytes before its children).
std::vector<std::size_t> AtomPath(const std::string& m4a, std::initializer_list<const char*> names)
{
  std::vector<std::size_t> path;
  std::size_t at = 0;
  std::size_t end = m4a.size();
  for (const char* name : names) {
    bool found = false;
    while (at + 8 <= end) {
      const std::size_t size = (std::size_t{static_cast<unsigned char>(m4a[at])} << 24) |
                               (std::size_t{static_cast<unsigned char>(m4a[at + 1])} << 16) |
                               (std::size_t{static_cast<unsigned char>(m4a[at + 2])} << 8) |
                               static_cast<unsigned char>(m4a[at + 3]);
      if (m4a.compare(at + 4, 4, name) == 0) {
        path.push_back(at);
        end = at + size;
        at += 8;
        if (std::string(name) == "meta" && m4a.compare(at + 4, 4, "hdlr") != 0 && m4a.compare(at + 4, 4, "ilst") != 0)
          at += 4;
        if (std::string(name) == "stsd")
          at += 8;
        found = true;
        break;
      }
      at += size;
    }
    if (!found)
      ADD_FAILURE() << "no " << name;
  }
  return path;
}

// The atoms of `containers` made `delta` bytes longer.
void Grow(std::string& m4a, const std::vector<std::size_t>& containers, std::int64_t delta)
{
  for (std::size_t offset : containers) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size = (size << 8) | static_cast<unsigned char>(m4a[offset + static_cast<std::size_t>(i)]);
    PutBe32(m4a, offset, static_cast<std::uint32_t>(size + delta));
  }
}

// `bytes` put at `at`, within the atoms of `containers`.
void InsertInto(std::string& m4a, const std::vector<std::size_t>& containers, std::size_t at, const std::string& bytes)
{
  Grow(m4a, containers, static_cast<std::int64_t>(bytes.size()));
  m4a.insert(at, bytes);
}

std::string Mp4Atom(const std::string& name, const std::string& body)
{
  std::string atom("\0\0\0\0", 4);
  PutBe32(atom, 0, static_cast<std::uint32_t>(8 + body.size()));
  return atom + name + body;
}

std::string Mp4DataAtom(std::uint32_t type, const std::string& value)
{
  std::string head(8, '\0');
  PutBe32(head, 0, type);
  return Mp4Atom("data", head + value);
}

// What TagLib 1.13's own MP4::File makes of `m4a`, in the list's fields.
AudioInfo ByTagLib(const std::string& m4a)
{
  AudioInfo info;
  TagLib::ByteVectorStream stream(TagLib::ByteVector(m4a.data(), static_cast<unsigned>(m4a.size())));
  TagLib::MP4::File file(&stream, true);
  if (!file.isValid())
    return info;
  const TagLib::MP4::Properties* p = file.audioProperties();
  info.Format = p->codec() == TagLib::MP4::Properties::ALAC ? "alac" : p->codec() == TagLib::MP4::Properties::AAC ? "aac" : "";
  auto positive = [](int value) { return value > 0 ? value : -1; };
  info.LengthMillis = positive(p->lengthInMilliseconds());
  info.Bitrate = positive(p->bitrate());
  info.SampleRate = positive(p->sampleRate());
  info.Channels = positive(p->channels());
  if (!file.hasMP4Tag())
    return info;
  info.TagNames[info.TagCount++] = "MP4";
  const TagLib::MP4::ItemMap& items = file.tag()->itemMap();
  auto text = [&](const char* key) {
    auto found = items.find(key);
    return found == items.end() ? std::string() : found->second.toStringList().toString(" ").to8Bit(true);
  };
  info.Title = text("\251nam");
  info.Artist = text("\251ART");
  info.Album = text("\251alb");
  info.Year = text("\251day").substr(0, 4);
  info.Comment = text("\251cmt");
  info.AlbumArtist = text("aART");
  info.Genre = text("\251gen");
  info.Composer = text("\251wrt");
  for (const auto& [key, number, total] :
       {std::tuple{"trkn", &info.Track, &info.TrackTotal}, std::tuple{"disk", &info.Disc, &info.DiscTotal}}) {
    auto found = items.find(key);
    if (found == items.end())
      continue;
    *number = positive(found->second.toIntPair().first);
    *total = positive(found->second.toIntPair().second);
  }
  info.Cover = items.contains("covr");
  return info;
}

// The MP4 reader's own reading of the atoms it walks: on each variant
// below, what it gives is what TagLib's whole reading gives, but for the
// channels of AAC (from the AudioSpecificConfig) and the bitrates noted.
TEST(AudioTags, Mp4ReadsAsTagLibReadsThem)
{
  QuietTagLib();
  std::vector<std::pair<std::string, std::string>> variants;
  for (const char* name : {"aac.m4a", "alac.m4a"}) {
    const std::string m4a = Bytes(Fixture(name));
    const auto ilst = AtomPath(m4a, {"moov", "udta", "meta", "ilst"});
    const auto stsd = AtomPath(m4a, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    const auto mdhd = AtomPath(m4a, {"moov", "trak", "mdia", "mdhd"});
    const auto trak = AtomPath(m4a, {"moov", "trak"});
    auto add = [&](const std::string& what, const std::string& bytes) { variants.emplace_back(name + (" " + what), bytes); };
    add("as made", m4a);
    std::string v = m4a;
    // A picture of a type TagLib does not take, and one after it that it does.
    const std::size_t covr = m4a.find("covr") - 4;
    PutBe32(v, covr + 16, 99);
    add("cover of another type", v);
    InsertInto(v, {ilst[0], ilst[1], ilst[2], ilst[3], covr}, covr + 93, Mp4DataAtom(13, std::string(40, 'j')));
    add("a second picture", v);
    // Two items of one name, the first kept; a text of another type; a
    // numeric genre before the text one; a title in two data atoms.
    v = m4a;
    v.replace(m4a.find("\251ART"), 4, "\251nam");
    v.replace(m4a.find("\251alb"), 4, "\251cmt");
    PutBe32(v, m4a.find("\251wrt") + 12, 0);
    add("duplicates and a text of type 0", v);
    v = m4a;
    InsertInto(v, {ilst[0], ilst[1], ilst[2], ilst[3]}, ilst[3] + 8,
               Mp4Atom("gnre", Mp4DataAtom(0, std::string("\0\x01", 2))) +
                 Mp4Atom("\251nam", Mp4DataAtom(1, "One") + Mp4DataAtom(1, "Two")));
    add("gnre and a title of two", v);
    // An item of a 64-bit size.
    v = m4a;
    const std::size_t title = m4a.find("\251nam") - 4;
    std::string wide = std::string("\0\0\0\1", 4) + "\251nam" + std::string(8, '\0') + m4a.substr(title + 8, 26);
    PutBe32(wide, 12, 42);
    v.replace(title, 34, wide);
    Grow(v, {ilst[0], ilst[1], ilst[2], ilst[3]}, 8);
    add("an item of a 64-bit size", v);
    v = m4a;
    // The bitrate from the mdat where the description gives none.
    if (std::string(name) == "alac.m4a") {
      PutBe32(v, stsd.back() + 80, 0);
    } else {
      const std::size_t esds = m4a.find("esds", stsd.back());
      std::size_t at = esds + 8 + 1;
      at += m4a.compare(at, 3, "\x80\x80\x80") == 0 ? 4 : 1;
      at += 3 + 1;
      at += m4a.compare(at, 3, "\x80\x80\x80") == 0 ? 4 : 1;
      PutBe32(v, at + 5 + 4, 0);
    }
    add("no nominal bitrate", v);
    // A long duration: the rounding of its milliseconds.
    PutBe32(v, mdhd.back() + 20, 44100);
    PutBe32(v, mdhd.back() + 24, 123456789);
    add("long", v);
    // A trak of video before the sound.
    v = m4a;
    const auto videoHdlr = AtomPath(m4a, {"moov", "trak", "mdia", "hdlr"}).back() - trak.back();
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size = (size << 8) | static_cast<unsigned char>(m4a[trak.back() + static_cast<std::size_t>(i)]);
    std::string video = m4a.substr(trak.back(), size);
    video.replace(videoHdlr + 16, 4, "vide");
    InsertInto(v, {trak[0]}, trak.back(), video);
    add("video first", v);
  }
  for (const auto& [what, bytes] : variants) {
    SCOPED_TRACE(what);
    const AudioInfo expected = ByTagLib(bytes);
    AudioInfo info;
    ReadAudioTagsFromBytes(bytes, AudioKind::Mp4, AllFields(), info);
    EXPECT_EQ(info.Format, expected.Format);
    EXPECT_EQ(info.LengthMillis, expected.LengthMillis);
    // The bitrate is the audio's average where the file gives none, or
    // ALAC's (the PCM rate in TagLib); TagLib's mdat counts its header.
    // ALAC's is the audio's average, not the PCM rate, where the media
    // data hold the track alone and the length is one they can fill; an
    // AAC's without an average in its esds comes from the media data
    // without their header.
    if (info.Format == "alac" && what.ends_with("long")) {
      EXPECT_EQ(info.Bitrate, -1);
    } else if (info.Format == "alac" && what.ends_with("video first")) {
      EXPECT_EQ(info.Bitrate, 128) << "the description's own, within the file's bytes";
    } else if (info.Format == "alac") {
      EXPECT_EQ(info.Bitrate, 52) << "ffprobe: 52160 bit/s";
    } else if (what.ends_with("no nominal bitrate")) {
      EXPECT_EQ(info.Bitrate, 27) << "TagLib: 28, with the mdat's header";
    } else {
      EXPECT_EQ(info.Bitrate, expected.Bitrate);
    }
    EXPECT_EQ(info.SampleRate, expected.SampleRate);
    if (info.Format != "aac") {
      EXPECT_EQ(info.Channels, expected.Channels);
    }
    EXPECT_EQ(Tags(info), Tags(expected));
    EXPECT_EQ(info.Title, expected.Title);
    EXPECT_EQ(info.Artist, expected.Artist);
    EXPECT_EQ(info.Album, expected.Album);
    EXPECT_EQ(info.Year, expected.Year);
    EXPECT_EQ(info.Comment, expected.Comment);
    EXPECT_EQ(info.AlbumArtist, expected.AlbumArtist);
    EXPECT_EQ(info.Genre, expected.Genre);
    EXPECT_EQ(info.Composer, expected.Composer);
    EXPECT_EQ(info.Track, expected.Track);
    EXPECT_EQ(info.TrackTotal, expected.TrackTotal);
    EXPECT_EQ(info.Disc, expected.Disc);
    EXPECT_EQ(info.DiscTotal, expected.DiscTotal);
    EXPECT_EQ(info.Cover, expected.Cover);
  }
}

std::string Le32(std::size_t value)
{
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

// A FLAC metadata block: type, the last-block flag, a 24-bit length.
std::string FlacBlock(int type, bool last, const std::string& body)
{
  return std::string{static_cast<char>(type | (last ? 0x80 : 0)), static_cast<char>(body.size() >> 16),
                     static_cast<char>(body.size() >> 8), static_cast<char>(body.size())} +
         body;
}

// The fixture's STREAMINFO, then `blocks`.
std::string FlacWith(const std::string& blocks)
{
  const std::string flac = Bytes(Fixture("flac.flac"));
  return "fLaC" + FlacBlock(0, false, flac.substr(8, 34)) + blocks;
}

TEST(AudioTags, ARefusingBudgetLeavesNothing)
{
  // A Vorbis comment of 600 KiB that a row keeps: past the allowance.
  test::TempDir dir;
  const std::string filler = "COMMENT=" + std::string(600 * 1024, 'x');
  const std::string title = "TITLE=Штиль";
  const std::string comment = Le32(0) + Le32(2) + Le32(title.size()) + title + Le32(filler.size()) + filler;
  const std::string path = dir / "big.flac";
  test::WriteFile(path, FlacWith(FlacBlock(4, true, comment)));

  FetchBudget small(128 * 1024);
  AudioInfo info;
  EXPECT_FALSE(Read(path, info, AllFields(), &small));
  EXPECT_EQ(info.Title, "");
  EXPECT_EQ(info.TagCount, 0u);
  EXPECT_EQ(small.Held(), 0u);

  FetchBudget enough(4 << 20);
  EXPECT_TRUE(Read(path, info, AllFields(), &enough));
  EXPECT_EQ(info.Title, "Штиль");
  EXPECT_EQ(enough.Held(), 0u) << "everything taken is given back";
}

TEST(AudioTags, AFlacPictureIsNotedNotRead)
{
  // 8 MiB of picture and 1 MiB of padding before the comment: within the
  // allowance, so a budget of nothing is enough.
  test::TempDir dir;
  std::string picture(8u << 20, '\0');
  picture[3] = 3;
  const std::string path = dir / "cover.flac";
  const std::string artist = "ARTIST=Ария";
  test::WriteFile(path, FlacWith(FlacBlock(6, false, picture) + FlacBlock(1, false, std::string(1u << 20, '\0')) +
                                 FlacBlock(4, true, Le32(0) + Le32(1) + Le32(artist.size()) + artist)));
  FetchBudget none(0);
  AudioInfo info;
  EXPECT_TRUE(Read(path, info, AllFields(), &none));
  EXPECT_TRUE(info.Cover);
  EXPECT_EQ(info.Artist, "Ария");
  EXPECT_EQ(info.SampleRate, 8000);
}

std::string Deflated(const std::string& bytes)
{
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 1);
  out.resize(size);
  return out;
}

// A WAV file whose ID3 chunk holds an artist, then a title compressed from
// 128 MiB (TagLib alone would take over 600 MiB for it), then an album.
std::string WavWithBomb()
{
  const std::size_t inflated = 128u << 20;
  std::string text(inflated, 'A');
  text[0] = '\0';
  std::string data{static_cast<char>(inflated >> 24), static_cast<char>(inflated >> 16),
                   static_cast<char>(inflated >> 8), static_cast<char>(inflated)};
  data += Deflated(text);
  std::string title = test::RawFrame(3, "TIT2", data);
  title[9] = '\x80';
  const std::string frames =
      test::RawFrame(3, "TPE1", std::string("\0Bomb artist", 12)) + title + test::RawFrame(3, "TALB", std::string("\0After", 6));
  std::string tag = test::RawTag(3, 0, frames.size(), frames);
  if (tag.size() % 2 != 0)
    tag += '\0';
  std::string wav = Bytes(Fixture("info.wav"));
  std::string chunk("ID3 \0\0\0\0", 8);
  const std::uint32_t size = static_cast<std::uint32_t>(tag.size());
  for (int i = 0; i < 4; ++i)
    chunk[4 + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
  wav += chunk + tag;
  const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i)
    wav[4 + static_cast<std::size_t>(i)] = static_cast<char>(riff >> (8 * i));
  return wav;
}

TEST(AudioTags, AnId3ChunkStaysWithinTheCaps)
{
#ifdef MELVANTA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
#else
  test::TempDir dir;
  const std::string path = dir / "bomb.wav";
  test::WriteFile(path, WavWithBomb());
  QuietTagLib();
  const int result = test::RunUnderMemoryGrowth(64u << 20, [&] {
    AudioInfo info;
    if (!Read(path, info))
      return 4;
    // The chunk is the file's ID3v2 tag, read around the bomb; the INFO
    // chunk gives what it lacks.
    if (info.Artist != "Bomb artist" || info.Title != "Штиль" || info.Album != "After" || info.TagCount != 2 ||
        std::string(info.TagNames[0]) != "ID3v2.3")
      return 5;
    return 0;
  });
  EXPECT_EQ(result, 0) << "2: no VmSize, 3: no limit, 4: refused, 5: other texts";
#endif
}

TEST(AudioTags, ALyingSizeInALargeFileReadsNoMoreThanTheCap)
{
#ifdef MELVANTA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
#else
  // The title item of an MP4 file of 400 MiB (the rest a hole) declares
  // 1 GiB: TagLib would make room for the whole file after it.
  test::TempDir dir;
  std::string m4a = Bytes(Fixture("aac.m4a"));
  PutBe32(m4a, m4a.find("\xA9nam") - 4, 0x40000000u);
  const std::string path = dir / "large.m4a";
  test::WriteFile(path, m4a);
  ASSERT_EQ(::truncate(path.c_str(), 400 << 20), 0);
  QuietTagLib();
  const int result = test::RunUnderMemoryGrowth(160u << 20, [&] {
    AudioInfo info;
    if (!Read(path, info))
      return 4;
    return info.Format == "aac" && info.SampleRate == 8000 ? 0 : 5;
  });
  EXPECT_EQ(result, 0) << "2: no VmSize, 3: no limit, 4: refused, 5: no stream";
#endif
}

TEST(AudioTags, FilesReadOnSeveralThreadsAtOnce)
{
  QuietTagLib();
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t)
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 20; ++round)
        for (const Expected& e : Fixtures) {
          AudioInfo info;
          if (!Read(Fixture(e.File), info) || info.Title != "Штиль" || info.Format != e.Format)
            ++wrong[t];
        }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

} // namespace
} // namespace melvanta

namespace melvanta {
namespace {

// Ogg Vorbis, Opus, Speex and FLAC are read by our own walk over the pages; what
// it gives is checked against TagLib's own File classes, on streams built
// to reach every branch of their reading and on damaged copies of them.
struct OggView {
  std::vector<std::string> Tags;
  std::string Title, Artist;
  bool Cover = false;
  std::int64_t LengthMillis = -1;
  std::int32_t Bitrate = -1, SampleRate = -1, Channels = -1;
  BitrateMode Mode = BitrateMode::Unknown;
  bool LengthExact = true;
  std::string Damage;
  bool operator==(const OggView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OggView& v)
{
  out << "{tags " << v.Tags.size() << " title '" << v.Title << "' artist '" << v.Artist << "' cover " << v.Cover
      << " length " << v.LengthMillis << " bitrate " << v.Bitrate << " rate " << v.SampleRate << " channels "
      << v.Channels << " mode " << static_cast<int>(v.Mode) << " exact " << v.LengthExact << " damage '" << v.Damage
      << "'}";
  return out;
}

std::string Text(const TagLib::Ogg::FieldListMap& map, const char* key)
{
  auto found = map.find(key);
  if (found == map.end())
    return {};
  std::string text = found->second.toString(" ").to8Bit(true);
  return text.substr(0, text.find('\0'));
}

int PositiveOr(int value) { return value > 0 ? value : -1; }

template <class File>
OggView ByTagLib(const std::string& bytes)
{
  TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  TagLib::ByteVectorStream stream(data);
  File file(&stream, true, TagLib::AudioProperties::Average);
  OggView view;
  if (!file.isValid())
    return view;
  const TagLib::Ogg::XiphComment* tag = file.tag();
  if (!tag->isEmpty()) {
    view.Tags = {"Vorbis"};
    view.Title = Text(tag->fieldListMap(), "TITLE");
    view.Artist = Text(tag->fieldListMap(), "ARTIST");
    view.Cover = !const_cast<TagLib::Ogg::XiphComment*>(tag)->pictureList().isEmpty();
  }
  if (const auto* p = file.audioProperties()) {
    view.LengthMillis = PositiveOr(p->lengthInMilliseconds());
    view.Bitrate = PositiveOr(p->bitrate());
    view.SampleRate = PositiveOr(p->sampleRate());
    view.Channels = PositiveOr(p->channels());
    if constexpr (std::is_same_v<File, TagLib::Ogg::Vorbis::File>)
      if (p->bitrateMinimum() > 0 && p->bitrateMinimum() == p->bitrateMaximum())
        view.Mode = BitrateMode::Cbr;
    if constexpr (std::is_same_v<File, TagLib::Ogg::FLAC::File>)
      if (p->sampleFrames() > 0 && view.SampleRate > 0)
        view.LengthMillis = static_cast<std::int64_t>((p->sampleFrames() * 1000 + view.SampleRate / 2) /
                                                      static_cast<unsigned long long>(view.SampleRate));
  }
  return view;
}

OggView ByUs(const std::string& bytes)
{
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, AudioKind::Ogg, AllFields(), info);
  OggView view;
  view.Tags = Tags(info);
  view.Title = info.Title;
  view.Artist = info.Artist;
  view.Cover = info.Cover;
  view.LengthMillis = info.LengthMillis;
  view.Bitrate = info.Bitrate;
  view.SampleRate = info.SampleRate;
  view.Channels = info.Channels;
  view.Mode = info.Mode;
  view.LengthExact = info.LengthExact;
  view.Damage = info.Damage;
  return view;
}

enum class Codec { Vorbis, Opus, Speex, Flac };

OggView ByTagLib(Codec codec, const std::string& bytes)
{
  switch (codec) {
  case Codec::Vorbis: return ByTagLib<TagLib::Ogg::Vorbis::File>(bytes);
  case Codec::Opus: return ByTagLib<TagLib::Ogg::Opus::File>(bytes);
  case Codec::Speex: return ByTagLib<TagLib::Ogg::Speex::File>(bytes);
  case Codec::Flac: return ByTagLib<TagLib::Ogg::FLAC::File>(bytes);
  }
  return {};
}

std::string Le16(unsigned value) { return {static_cast<char>(value), static_cast<char>(value >> 8)}; }

std::string Be32(std::uint32_t value)
{
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string Base64(const std::string& bytes)
{
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size())
      group |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[group >> 18];
    out += digits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[group & 63] : '=';
  }
  return out;
}

// A FLAC picture block: its mime type's length and its data's length as
// given (the real ones when -1).
std::string PictureBlock(std::size_t dataSize, std::int64_t mimeLength = -1, std::int64_t dataLength = -1)
{
  const std::string mime = "image/jpeg";
  std::string data(dataSize, '\0');
  for (std::size_t i = 0; i < dataSize; ++i)
    data[i] = static_cast<char>(i * 7);
  return Be32(3) + Be32(mimeLength < 0 ? static_cast<std::uint32_t>(mime.size()) : static_cast<std::uint32_t>(mimeLength)) +
         mime + Be32(4) + "desc" + Be32(1) + Be32(1) + Be32(24) + Be32(0) +
         Be32(dataLength < 0 ? static_cast<std::uint32_t>(dataSize) : static_cast<std::uint32_t>(dataLength)) + data;
}

std::string Comment(const std::vector<std::string>& entries, std::uint32_t vendorLength = 6,
                    std::int64_t count = -1)
{
  std::string out = Le32(vendorLength) + "vendor" + Le32(count < 0 ? entries.size() : static_cast<std::size_t>(count));
  for (const std::string& entry : entries)
    out += Le32(entry.size()) + entry;
  return out;
}

// An Ogg stream of `packets` in pages of at most `segments` lacing values,
// the last page at `granule` and ending the stream (no checksums: TagLib
// reads none).
std::string OggStream(const std::vector<std::string>& packets, unsigned segments, std::uint64_t granule)
{
  std::vector<std::pair<unsigned char, bool>> lacing; // value, ends a packet
  std::string body;
  for (const std::string& packet : packets) {
    for (std::size_t left = packet.size(); left >= 255; left -= 255)
      lacing.push_back({255, false});
    lacing.push_back({static_cast<unsigned char>(packet.size() % 255), true});
    body += packet;
  }
  std::string out;
  std::size_t at = 0;
  bool continued = false;
  for (std::size_t first = 0, sequence = 0; first < lacing.size(); first += segments, ++sequence) {
    const std::size_t count = std::min<std::size_t>(segments, lacing.size() - first);
    const bool last = first + count == lacing.size();
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>((continued ? 1 : 0) | (first == 0 ? 2 : 0) | (last ? 4 : 0));
    const std::uint64_t position = last ? granule : 0;
    page += Le32(static_cast<std::size_t>(position & 0xFFFFFFFF)) + Le32(static_cast<std::size_t>(position >> 32));
    page += Le32(0x1234) + Le32(sequence) + Le32(0);
    page += static_cast<char>(count);
    std::size_t size = 0;
    for (std::size_t i = first; i < first + count; ++i) {
      page += static_cast<char>(lacing[i].first);
      size += lacing[i].first;
    }
    out += page + body.substr(at, size);
    at += size;
    continued = !lacing[first + count - 1].second;
  }
  return out;
}

std::string Stream(Codec codec, const std::string& comment, unsigned segments)
{
  std::vector<std::string> packets;
  switch (codec) {
  case Codec::Vorbis:
    packets.push_back(std::string("\x01vorbis", 7) + Le32(0) + '\2' + Le32(44100) + Le32(0) + Le32(128000) +
                      Le32(0) + "\xB8\x01");
    packets.push_back(std::string("\x03vorbis", 7) + comment + '\1');
    packets.push_back(std::string("\x05vorbis", 7) + std::string(3000, 'S'));
    break;
  case Codec::Opus:
    packets.push_back("OpusHead" + std::string("\1\2", 2) + Le16(312) + Le32(44100) + Le16(0) + '\0');
    packets.push_back("OpusTags" + comment);
    break;
  case Codec::Speex: {
    std::string head = "Speex   " + std::string(20, '\0') + Le32(1) + Le32(80) + Le32(16000) + Le32(1) + Le32(4) +
                       Le32(1) + Le32(24600) + Le32(320) + Le32(0) + Le32(1) + Le32(0) + Le32(0) + Le32(0);
    packets.push_back(head);
    packets.push_back(comment);
    break;
  }
  case Codec::Flac: {
    // The mapping's header and STREAMINFO, a picture block, the comment
    // block last.
    const std::string streamInfo = Bytes(Fixture("flac.flac")).substr(8, 34);
    packets.push_back(std::string("\x7F" "FLAC\1\0\0\2fLaC\0\0\0\x22", 17) + streamInfo);
    packets.push_back(FlacBlock(6, false, PictureBlock(5000)));
    packets.push_back(FlacBlock(4, true, comment));
    break;
  }
  }
  for (int i = 0; i < 40; ++i)
    packets.push_back(std::string(400 + i * 13, static_cast<char>('a' + i % 26)));
  return OggStream(packets, segments, 96000);
}

// The codec as the first page's first packet tells it, which picks the
// File class TagLib reads the stream with: none when it tells none.
std::optional<Codec> CodecOf(const std::string& bytes)
{
  if (bytes.size() < 28 || bytes.compare(0, 4, "OggS") != 0)
    return std::nullopt;
  const std::size_t start = 27 + static_cast<unsigned char>(bytes[26]);
  if (std::min<std::size_t>(bytes.size(), 27 + 255 + 8) < start + 8)
    return std::nullopt;
  const std::string_view packet = std::string_view(bytes).substr(start);
  if (packet.substr(0, 7) == "\x01vorbis")
    return Codec::Vorbis;
  if (packet.substr(0, 8) == "OpusHead")
    return Codec::Opus;
  if (packet.substr(0, 8) == "Speex   ")
    return Codec::Speex;
  if (packet.substr(0, 5) == "\x7F" "FLAC")
    return Codec::Flac;
  return std::nullopt;
}

void ExpectAsTagLib(Codec, const std::string& bytes, const std::string& what,
                    const std::function<void(OggView&, const OggView&)>& ourRule = {})
{
  const std::optional<Codec> codec = CodecOf(bytes);
  OggView theirs = codec ? ByTagLib(*codec, bytes) : OggView{};
  const OggView ours = ByUs(bytes);
  if (ourRule)
    ourRule(theirs, ours);
  EXPECT_EQ(ours, theirs) << what;
}

void ExpectSoundTexts(const AudioInfo& info, const std::string& what)
{
  for (const std::string* text : {&info.Title, &info.Artist, &info.Album, &info.Comment}) {
    EXPECT_EQ(text->find('\0'), std::string::npos) << what;
    EXPECT_TRUE(IsUtf8(*text)) << what;
  }
}

// Damaged copies: cut short at many places, and bytes changed in the page
// headers and the header packets. TagLib gives nothing for most of them
// (a packet it cannot finish, text that is not UTF-8); what is checked is
// that the texts stay sound, that a copy cut short never claims an exact
// length without saying what is wrong, and that no bitrate is more than
// the file's bytes allow.
void ExpectDamagedSaysSo(const std::string& bytes, const std::string& what)
{
  for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 53) {
    const std::string where = what + " cut at " + std::to_string(cut);
    AudioInfo info;
    ReadAudioTagsFromBytes(bytes.substr(0, cut), AudioKind::Ogg, AllFields(), info);
    ExpectSoundTexts(info, where);
    if (info.LengthMillis > 0) {
      EXPECT_FALSE(info.LengthExact) << where;
      EXPECT_NE(info.Damage, "") << where;
    }
  }
  std::vector<std::size_t> places;
  for (std::size_t page = bytes.find("OggS"); page != std::string::npos; page = bytes.find("OggS", page + 1))
    for (std::size_t i : {5, 6, 13, 14, 26, 27, 28, 30})
      places.push_back(page + i);
  for (std::size_t i = 0; i < 200; i += 3)
    places.push_back(i);
  for (std::size_t place : places) {
    if (place >= bytes.size())
      continue;
    for (char value : {'\0', '\xFF', '\x04', 'O'}) {
      std::string damaged = bytes;
      damaged[place] = value;
      const std::string where = what + " byte " + std::to_string(place) + " = " + std::to_string(value);
      AudioInfo info;
      ReadAudioTagsFromBytes(damaged, AudioKind::Ogg, AllFields(), info);
      ExpectSoundTexts(info, where);
      if (info.Bitrate > 0 && info.LengthMillis > 0) {
        // The length is rounded to whole milliseconds.
        EXPECT_LE(info.Bitrate, static_cast<double>(damaged.size()) * 8 / (static_cast<double>(info.LengthMillis) - 0.5) + 1)
          << where;
      }
    }
  }
}

TEST(AudioTags, OggReadsAsTagLibDoes)
{
  QuietTagLib();
  const std::string picture = Base64(PictureBlock(9000));
  // Where our rule differs from TagLib's on a whole stream: the cover we
  // see (a picture is measured, never decoded: its text is checked at its
  // ends and its sizes, and sizes that wrap are no picture), and a comment
  // of a cover alone, which TagLib counts as no tag.
  enum class Ours { AsTagLib, Cover, NoCover, CoverAlone };
  struct Row {
    const char* Name;
    std::vector<std::string> Entries;
    Ours Rule;
  };
  const std::vector<Row> comments = {
    {"texts", {"TITLE=Штиль", "ARTIST=Ария", "ARTIST=Кипелов"}, Ours::AsTagLib},
    {"a cover across pages", {"TITLE=Штиль", "METADATA_BLOCK_PICTURE=" + picture, "ARTIST=Ария"}, Ours::AsTagLib},
    {"a cover alone", {"METADATA_BLOCK_PICTURE=" + picture}, Ours::CoverAlone},
    {"a key in small letters", {"TITLE=t", "metadata_block_picture=" + picture}, Ours::AsTagLib},
    {"a bad base64 digit",
     {"TITLE=t", "METADATA_BLOCK_PICTURE=" + picture.substr(0, 100) + "*" + picture.substr(101)}, Ours::Cover},
    {"padding inside", {"TITLE=t", "METADATA_BLOCK_PICTURE=" + picture.substr(0, 102) + "=" + picture.substr(103)},
     Ours::Cover},
    {"a length not of quads", {"TITLE=t", "METADATA_BLOCK_PICTURE=" + picture + "QQ"}, Ours::AsTagLib},
    {"one and two padding",
     {"TITLE=t", "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(100)), "COVERART=" + Base64(std::string(101, 'x'))},
     Ours::AsTagLib},
    {"a mime type past the end", {"TITLE=t", "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(100, 0xFFFFFFF0u))},
     Ours::AsTagLib},
    {"a mime length that wraps", {"TITLE=t", "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(100, 0xFFFFFFE0u))},
     Ours::NoCover},
    {"data past the end", {"TITLE=t", "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(100, -1, 101))},
     Ours::AsTagLib},
    {"a short block", {"TITLE=t", "METADATA_BLOCK_PICTURE=" + Base64(std::string(20, 'x'))}, Ours::AsTagLib},
    {"COVERART", {"TITLE=t", "COVERART=" + Base64(std::string(3000, 'x'))}, Ours::AsTagLib},
    {"an empty COVERART", {"TITLE=t", "COVERART="}, Ours::AsTagLib},
    {"a digit after the padding", {"TITLE=t", "COVERART=QQ=x"}, Ours::NoCover},
    {"the padding not last", {"TITLE=t", "COVERART=QQ==QQ=="}, Ours::Cover},
    {"a key with a zero", {"TITLE=t", std::string("COVERART\0x=", 11) + Base64("xyz")}, Ours::NoCover},
    {"a bad picture, then a good one",
     {"COVERART=*", "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(10)), "TITLE=t"}, Ours::AsTagLib},
    {"no separator and no key", {"TITLE", "=x", "ARTIST=a"}, Ours::AsTagLib},
  };
  for (Codec codec : {Codec::Vorbis, Codec::Opus, Codec::Speex, Codec::Flac})
    for (const Row& row : comments) {
      auto rule = [&](OggView& view, const OggView& ours) {
        if (row.Rule == Ours::Cover || row.Rule == Ours::NoCover)
          view.Cover = row.Rule == Ours::Cover;
        if (row.Rule == Ours::CoverAlone) {
          view.Tags = {"Vorbis"};
          view.Cover = true;
        }
        // The stream's PICTURE block, which TagLib's Ogg FLAC reader
        // passes over.
        if (codec == Codec::Flac)
          view.Cover = true;
        // The audio pages' bytes: a little less than TagLib's, which
        // counts the header pages' overhead as audio.
        if (view.Bitrate > 0) {
          EXPECT_LE(ours.Bitrate, view.Bitrate) << row.Name;
          EXPECT_GE(ours.Bitrate, view.Bitrate * 49 / 50 - 3) << row.Name;
          view.Bitrate = ours.Bitrate;
        }
      };
      // Pages of 16 and 100 lacing values.
      OggView paged;
      for (unsigned segments : {16u, 100u}) {
        const std::string what = std::to_string(static_cast<int>(codec)) + " " + row.Name + " " + std::to_string(segments);
        const std::string bytes = Stream(codec, Comment(row.Entries), segments);
        ExpectAsTagLib(codec, bytes, what, rule);
        paged = ByUs(bytes);
        if (segments == 16 && (std::string(row.Name) == "texts" || std::string(row.Name) == "a cover across pages"))
          ExpectDamagedSaysSo(bytes, what);
      }
      // 255 makes the stream one page, which ends the stream: TagLib then
      // reads no packet; the tag and the header's numbers are read as from
      // the paged stream. The one page is both the first and the last: the
      // length is unknown.
      const OggView one = ByUs(Stream(codec, Comment(row.Entries), 255));
      EXPECT_EQ(one.Tags, paged.Tags) << row.Name;
      EXPECT_EQ(one.Title, paged.Title) << row.Name;
      EXPECT_EQ(one.Artist, paged.Artist) << row.Name;
      EXPECT_EQ(one.Cover, paged.Cover) << row.Name;
      EXPECT_EQ(one.SampleRate, paged.SampleRate) << row.Name;
    }
  // Sizes in the comment that lie: the comment is damaged, the stream's
  // numbers stand. TagLib takes no field of a count past the comment's
  // bytes; the fields before the lie are kept.
  const std::string cover = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(10));
  for (const std::string& comment : {Comment({"TITLE=t", cover}, 0xFFFFFFFAu), std::string("\1\0\0", 3)})
    ExpectAsTagLib(Codec::Opus, Stream(Codec::Opus, comment, 100), "a lying comment",
                   [](OggView& view, const OggView& ours) {
                     view.Damage = "tag damaged";
                     EXPECT_EQ(ours.Bitrate, view.Bitrate - 1) << "the header pages' overhead";
                     view.Bitrate = ours.Bitrate;
                   });
  for (const std::string& comment :
       {Comment({"TITLE=t", cover}, 6, 1000), Comment({"TITLE=t", cover}, 6, 3), Comment({"TITLE=t", cover}).substr(0, 40)}) {
    const OggView view = ByUs(Stream(Codec::Opus, comment, 100));
    EXPECT_EQ(view.Title, "t");
    EXPECT_EQ(view.LengthMillis, 1994);
    EXPECT_EQ(view.Damage, "tag damaged");
  }
  // The cover noted though the packet is over the picture.
  const OggView opus = ByUs(Stream(Codec::Opus, Comment({"TITLE=t", cover}), 100));
  EXPECT_TRUE(opus.Cover);
  EXPECT_EQ(opus.Title, "t");
  EXPECT_EQ(opus.LengthMillis, 1994); // (96000 - 312) / 48
}

TEST(AudioTags, OggFixturesDamagedSaySo)
{
  for (const std::string name : {"vorbis.ogg", "opus.opus", "speex.spx", "flac.oga", "theora-vorbis.ogg"}) {
    const std::string bytes = Bytes(name == "theora-vorbis.ogg" ? StreamFixture(name) : Fixture(name));
    ExpectDamagedSaysSo(bytes, name);
    const OggView whole = ByUs(bytes);
    // Bytes after the last page, with "OggS" in them: no page of the
    // stream, so the length is the last page's (TagLib takes the length
    // from whatever follows the last "OggS" it finds).
    for (std::size_t junk : {100u, 1019u, 1021u, 1022u, 1023u, 1024u, 2045u, 3000u}) {
      std::string tail(3100, 'j');
      tail.replace(tail.size() - junk, 4, "OggS");
      EXPECT_EQ(ByUs(bytes + tail), whole) << name << " junk " << junk;
    }
    // The last page repeated, cut inside its data, or inside its header:
    // a stream cut short in the first case, bytes that are no page in the
    // second.
    const std::size_t last = bytes.rfind("OggS");
    const std::size_t header = 27 + static_cast<unsigned char>(bytes[last + 26]);
    const OggView cut = ByUs(bytes + bytes.substr(last, header + 1));
    EXPECT_EQ(cut.Title, whole.Title) << name;
    EXPECT_EQ(cut.LengthMillis, whole.LengthMillis) << name;
    EXPECT_FALSE(cut.LengthExact) << name;
    EXPECT_EQ(cut.Damage.substr(0, 10), "truncated:") << name;
    EXPECT_EQ(ByUs(bytes + bytes.substr(last, header - 1)), whole) << name << " a cut last page";
  }
}

// A last page cut inside its data promises samples the file does not hold:
// the length is that of the pages held whole, as mutagen gives it and
// ffmpeg decodes it, not the cut page's position.
TEST(AudioTags, OggLengthIsWhatThePagesHeldWholeHold)
{
  for (const std::string name : {"vorbis.ogg", "opus.opus", "speex.spx"}) {
    const std::string bytes = Bytes(Fixture(name));
    const OggView whole = ByUs(bytes);
    const std::size_t last = bytes.rfind("OggS");
    const std::size_t header = 27 + static_cast<unsigned char>(bytes[last + 26]);
    // A further page of the stream, twice as far on, of which only its
    // header and a byte came.
    std::string further = bytes.substr(last, header + 1);
    std::uint64_t granule = 0;
    for (int i = 7; i >= 0; --i)
      granule = granule << 8 | static_cast<unsigned char>(further[6 + i]);
    granule *= 2;
    for (int i = 0; i < 8; ++i)
      further[6 + i] = static_cast<char>(granule >> (8 * i));
    const OggView cut = ByUs(bytes + further);
    EXPECT_EQ(cut.LengthMillis, whole.LengthMillis) << name;
    EXPECT_FALSE(cut.LengthExact) << name;
    EXPECT_EQ(cut.Damage.substr(0, 10), "truncated:") << name;
  }
}

TEST(AudioTags, OggLastPageIsSearchedForInTheTailOnly)
{
  // 2 MiB after the last page: TagLib would search all of it and then the
  // file before it; the search ends a MiB back, the texts are read, the
  // length is unknown. A page 1.5 MiB back, which TagLib would take the
  // length from, is not found either.
  const std::string bytes = Bytes(Fixture("vorbis.ogg"));
  const std::string last = bytes.substr(bytes.rfind("OggS"));
  for (const std::string& tail : {std::string(2u << 20, 'j'), last + std::string(3u << 19, 'j')}) {
    const OggView view = ByUs(bytes + tail);
    EXPECT_EQ(view.Title, "Штиль");
    EXPECT_EQ(view.LengthMillis, -1);
    EXPECT_EQ(view.SampleRate, 44100);
  }
}

// A cover in the comment, over a hundred pages: the pages it fills are
// walked by their headers, and what is read is what the bytes give.
TEST(AudioTags, OggCoversArePassedOverPageByPage)
{
  if (test::BytesRead().Value < 0)
    GTEST_SKIP() << "no /proc/self/io";
  test::TempDir dir;
  const std::string cover = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(300000));
  const std::string comment = Comment({"TITLE=Before", cover, "ARTIST=After"});
  for (const Codec codec : {Codec::Vorbis, Codec::Opus}) {
    // Pages of 16 segments, some 4 KiB, as encoders write them.
    const std::string bytes = Stream(codec, comment, 16);
    const std::string path = dir / (codec == Codec::Vorbis ? "a.ogg" : "a.opus");
    test::WriteFile(path, bytes);
    AudioInfo info;
    const test::ReadCount before = test::BytesRead();
    ASSERT_TRUE(Read(path, info));
    const long long read = test::ReadSince(before);
    const OggView whole = ByUs(bytes);
    EXPECT_EQ(info.Title, "Before");
    EXPECT_EQ(info.Artist, "After");
    EXPECT_TRUE(info.Cover);
    EXPECT_EQ(info.LengthMillis, whole.LengthMillis);
    EXPECT_EQ(info.Bitrate, whole.Bitrate);
    EXPECT_EQ(info.Damage, whole.Damage);
    EXPECT_EQ(whole.Title, "Before");
    EXPECT_TRUE(whole.Cover);
    // Some 100 pages of 4 KiB: their headers (a hundred bytes each), the
    // windows at either end.
    EXPECT_LT(read, 36 * 1024) << "of " << bytes.size();
  }
}

} // namespace
} // namespace melvanta

namespace melvanta {
namespace {

AudioInfo ReadBytes(const std::string& bytes, AudioKind kind)
{
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, kind, AllFields(), info);
  return info;
}

// One comment, in a FLAC block and in an Ogg Vorbis packet. mutagen reads
// keys in any case, keeps each value (a list where a key comes twice) and
// decodes bad UTF-8 with U+FFFD; TagLib gives nothing of a value that is
// not UTF-8.
TEST(AudioTags, VorbisCommentsReadByTheirOwnRules)
{
  struct Case {
    const char* What;
    std::vector<std::string> Entries;
    const char* Title;
    const char* Artist;
    const char* Year;
    std::int32_t Track, TrackTotal;
    bool Tag;
  };
  const Case cases[] = {
    {"keys in any case", {"title=Штиль", "ArTiSt=Ария"}, "Штиль", "Ария", "", -1, -1, true},
    {"a key twice", {"ARTIST=Ария", "ARTIST=Кипелов"}, "", "Ария Кипелов", "", -1, -1, true},
    {"bad UTF-8", {"TITLE=\xD0\xA8\xFF\xD0"}, "Ш\xEF\xBF\xBD\xEF\xBF\xBD", "", "", -1, -1, true},
    {"a key of a control character", {"TI\x01TLE=x", "TITLE=t"}, "t", "", "", -1, -1, true},
    {"DATE before YEAR", {"YEAR=1999", "DATE=2001-05-03"}, "", "", "2001", -1, -1, true},
    {"a number and its total", {"TRACKNUMBER=3/12"}, "", "", "", 3, 12, true},
    {"an empty value", {"TITLE="}, "", "", "", -1, -1, false},
    {"no separator", {"TITLE"}, "", "", "", -1, -1, false},
  };
  for (const Case& c : cases) {
    const std::string comment = Comment(c.Entries);
    for (const auto& [kind, bytes] : {std::pair{AudioKind::Flac, FlacWith(FlacBlock(4, true, comment))},
                                      std::pair{AudioKind::Ogg, Stream(Codec::Vorbis, comment, 100)}}) {
      SCOPED_TRACE(std::string(c.What) + (kind == AudioKind::Flac ? " in FLAC" : " in Ogg"));
      const AudioInfo info = ReadBytes(bytes, kind);
      EXPECT_EQ(info.Title, c.Title);
      EXPECT_EQ(info.Artist, c.Artist);
      EXPECT_EQ(info.Year, c.Year);
      EXPECT_EQ(info.Track, c.Track);
      EXPECT_EQ(info.TrackTotal, c.TrackTotal);
      EXPECT_EQ(info.TagCount, c.Tag ? 1u : 0u);
    }
  }
}

// A million tiny fields in 16 MiB, after a title and before an artist: the
// tag stops at the cap, the title stays, the stream's numbers stand, and
// the file is read within 64 MiB.
TEST(AudioTags, CommentFloodsStopTheTagOnly)
{
#ifdef MELVANTA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
#else
  test::TempDir dir;
  std::vector<std::string> entries = {"TITLE=Штиль"};
  std::string fields = Le32(0) + Le32(1u << 20);
  const std::string title = "TITLE=Штиль";
  fields += Le32(title.size()) + title;
  while (fields.size() + 16 < (16u << 20) - 64)
    fields += Le32(12) + "X=0123456789";
  const std::string artist = "ARTIST=Ария";
  fields += Le32(artist.size()) + artist;
  const std::string flac = dir / "flood.flac";
  test::WriteFile(flac, FlacWith(FlacBlock(4, true, fields)));
  const std::string ogg = dir / "flood.ogg";
  test::WriteFile(ogg, Stream(Codec::Vorbis, fields, 255));
  for (const std::string& path : {flac, ogg}) {
    SCOPED_TRACE(path);
    const int result = test::RunUnderMemoryGrowth(64u << 20, [&] {
      AudioInfo info;
      if (!Read(path, info))
        return 10;
      if (info.Title != "Штиль" || !info.Artist.empty())
        return 11;
      if (info.SampleRate <= 0 || info.LengthMillis <= 0)
        return 12;
      return 0;
    });
    EXPECT_EQ(result, 0);
  }
#endif
}

// A Theora stream first, then a Vorbis one: the Vorbis stream's tag and
// numbers. ffprobe (stream 1): vorbis, 8000 Hz, 1 channel, 1.000 s,
// 14000 bit/s, title "Under Theora"; mutagen's OggVorbis the same (its
// File gives the Theora stream, without the title); TagLib's Vorbis::File
// takes no file whose first stream is not Vorbis.
TEST(AudioTags, OggStreamsAreFoundByTheirSerialNumber)
{
  const AudioInfo info = ReadBytes(Bytes(StreamFixture("theora-vorbis.ogg")), AudioKind::Ogg);
  EXPECT_EQ(info.Format, "vorbis");
  EXPECT_EQ(info.Title, "Under Theora");
  EXPECT_EQ(info.LengthMillis, 1000);
  EXPECT_TRUE(info.LengthExact);
  EXPECT_EQ(info.SampleRate, 8000);
  EXPECT_EQ(info.Channels, 1);
  EXPECT_EQ(info.Bitrate, 14); // the header's nominal: the pages are the video's too
  EXPECT_EQ(info.Damage, "");
  // A Theora stream alone.
  const AudioInfo video = ReadBytes(OggStream({"\x80theora" + std::string(40, '\0'), "\x81theora"}, 16, 100),
                                    AudioKind::Ogg);
  EXPECT_EQ(video.Format, "");
  EXPECT_EQ(video.Damage, "no audio stream");
}

// Files cut short, and headers that lie, say so. Other readers on the same
// bytes: for vorbis.ogg cut 50 bytes short, mutagen gives 0.00 s and
// ffprobe fails ("End of file"); without its last page, the same. For
// frames.flac cut to 40 %, mutagen and ffprobe give the header's 1.00 s.
TEST(AudioTags, CutFilesSaySo)
{
  const std::string vorbis = Bytes(Fixture("vorbis.ogg"));
  const AudioInfo cut = ReadBytes(vorbis.substr(0, vorbis.size() - 50), AudioKind::Ogg);
  EXPECT_EQ(cut.LengthMillis, 250) << "the cut page's position";
  EXPECT_FALSE(cut.LengthExact);
  EXPECT_EQ(cut.Damage, "truncated: the end of the stream missing");
  EXPECT_EQ(cut.Title, "Штиль");
  const AudioInfo noLast = ReadBytes(vorbis.substr(0, vorbis.rfind("OggS")), AudioKind::Ogg);
  EXPECT_FALSE(noLast.LengthExact);
  EXPECT_EQ(noLast.Damage, "truncated: the end of the stream missing");
  EXPECT_EQ(noLast.SampleRate, 44100);

  const std::string frames = Bytes(StreamFixture("frames.flac"));
  const AudioInfo whole = ReadBytes(frames, AudioKind::Flac);
  EXPECT_EQ(whole.Damage, "");
  EXPECT_TRUE(whole.LengthExact);
  // ffprobe: 56616 bit/s from the whole file's size; mutagen: 55624.
  EXPECT_EQ(whole.Bitrate, 56);
  // 40 %: five of its fourteen frames of 576 samples whole, the sixth cut.
  const AudioInfo forty = ReadBytes(frames.substr(0, frames.size() * 4 / 10), AudioKind::Flac);
  EXPECT_EQ(forty.Damage, "truncated: 64% of the audio missing");
  EXPECT_EQ(forty.LengthMillis, 1000) << "the header's length";
  EXPECT_FALSE(forty.LengthExact);
  EXPECT_EQ(forty.Title, "Frames");
  // Cut inside the comment: no audio at all.
  const AudioInfo head = ReadBytes(frames.substr(0, 60), AudioKind::Flac);
  EXPECT_EQ(head.Damage, "truncated: 100% of the audio missing");
  EXPECT_EQ(head.Bitrate, -1);
}

// FLAC's metadata blocks, the first one's header first: `frames` with
// `inserted` after its blocks, then its audio.
std::string WithBlockAfterTheOthers(const std::string& frames, const std::string& inserted)
{
  std::size_t at = 4;
  bool last = false;
  std::string blocks;
  while (!last) {
    last = (frames[at] & 0x80) != 0;
    const std::size_t size = (std::size_t{static_cast<unsigned char>(frames[at + 1])} << 16) |
                             (std::size_t{static_cast<unsigned char>(frames[at + 2])} << 8) |
                             static_cast<unsigned char>(frames[at + 3]);
    blocks += static_cast<char>(frames[at] & 0x7F) + frames.substr(at + 1, 3 + size);
    at += 4 + size;
  }
  return "fLaC" + blocks + inserted + frames.substr(at);
}

// A PICTURE block whose size passes the end of the file: the audio's
// bitrate all the same, from its first frame (mutagen: 55624 bit/s;
// ffprobe fails), and the tag said damaged. A cover of 40 MiB in base64
// in an Ogg comment: a bitrate of the audio's bytes, not the file's.
TEST(AudioTags, LyingBlocksGiveNoBitrateOfTheirOwn)
{
  const std::string frames = Bytes(StreamFixture("frames.flac"));
  std::string picture = FlacBlock(6, true, PictureBlock(200));
  picture[1] = picture[2] = picture[3] = '\xFF';
  const AudioInfo info = ReadBytes(WithBlockAfterTheOthers(frames, picture), AudioKind::Flac);
  EXPECT_EQ(info.Bitrate, 56);
  EXPECT_EQ(info.Title, "Frames");
  EXPECT_FALSE(info.Cover);
  EXPECT_EQ(info.Damage, "tag damaged");

  const std::string cover = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(30u << 20));
  const std::string ogg = Stream(Codec::Vorbis, Comment({"TITLE=t", cover}), 255);
  const AudioInfo big = ReadBytes(ogg, AudioKind::Ogg);
  EXPECT_TRUE(big.Cover);
  EXPECT_EQ(big.Title, "t");
  EXPECT_EQ(big.LengthMillis, 2177);
  EXPECT_GT(big.Bitrate, 0);
  EXPECT_LT(big.Bitrate, 200);
}

// A comment over more pages than the cap: the fields before the cap, the
// length from the last page, the header's nominal bitrate.
TEST(AudioTags, ThePageCapKeepsTheStream)
{
  const std::string lyrics = "LYRICS=" + std::string(3u << 20, 'l');
  const AudioInfo info = ReadBytes(Stream(Codec::Vorbis, Comment({"TITLE=t", lyrics, "ARTIST=a"}), 1), AudioKind::Ogg);
  EXPECT_EQ(info.Title, "t");
  EXPECT_EQ(info.Artist, "");
  EXPECT_EQ(info.LengthMillis, 2177);
  EXPECT_EQ(info.SampleRate, 44100);
  EXPECT_EQ(info.Bitrate, 128);
  EXPECT_EQ(info.Damage, "");
}

TEST(AudioTags, SoundOggAndFlacFilesHaveNoDamage)
{
  for (const std::string& path : {Fixture("flac.flac"), Fixture("vorbis.ogg"), Fixture("flac.oga"), Fixture("opus.opus"),
                                  Fixture("speex.spx"), StreamFixture("frames.flac"),
                                  StreamFixture("theora-vorbis.ogg")}) {
    SCOPED_TRACE(path);
    AudioInfo info;
    ASSERT_TRUE(Read(path, info));
    EXPECT_EQ(info.Damage, "");
    EXPECT_TRUE(info.LengthExact);
  }
}

} // namespace
} // namespace melvanta
