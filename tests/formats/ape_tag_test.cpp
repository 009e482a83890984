// APE tags: read by our own reader, compared with TagLib's APE::Tag on tags
// built here; in MP3 files under --tags=best (tests/fixtures/riff_ape, made
// by make_ape_fixtures.sh there, with TagLib's and mutagen's values beside
// them); and a tag of 1.5 million items.
#include "formats/read_audio.h"
#include "tests/support/taglib_values.h"
#include "runtime/read_only_file.h"
#include "tests/support/child_process.h"
#include "tests/support/cli_process.h"
#include "tests/formats/riff_ape_support.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavpackfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace melvanta {
namespace {

using test::AllFields;
using test::Bytes;
using test::Fixture;
using test::Le32;
using test::Odd;

struct Item {
  std::string Key;
  std::string Value;
  std::uint32_t Flags = 0; ///< 2: binary
};

std::string ItemBytes(const Item& item)
{
  return Le32(static_cast<std::uint32_t>(item.Value.size())) + Le32(item.Flags) + item.Key + '\0' + item.Value;
}

// An APE tag of `items`: version 2000 with a header, or 1000 without.
std::string ApeTag(const std::string& items, std::uint32_t count, bool v2 = true)
{
  const std::uint32_t size = static_cast<std::uint32_t>(items.size() + 32);
  auto part = [&](std::uint32_t flags) {
    return "APETAGEX" + Le32(v2 ? 2000 : 1000) + Le32(size) + Le32(count) + Le32(flags) + std::string(8, '\0');
  };
  return v2 ? part(0xA0000000u) + items + part(0x80000000u) : items + part(0);
}

// The WavPack fixture without its own APE tag.
std::string WavPackAudio()
{
  const std::string wv = Bytes(Fixture("wavpack.wv"));
  const std::size_t footer = wv.rfind("APETAGEX");
  const std::size_t header = wv.rfind("APETAGEX", footer - 1);
  return wv.substr(0, header);
}

AudioInfo Ours(const std::string& bytes)
{
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, AudioKind::WavPack, AllFields(), info);
  return info;
}

// What TagLib's APE::Tag gives for the same bytes, through the names the
// reader used before it had its own.
AudioInfo TagLibs(const std::string& bytes)
{
  TagLib::ByteVector vector(bytes.data(), static_cast<unsigned>(bytes.size()));
  TagLib::ByteVectorStream stream(vector);
  TagLib::WavPack::File file(&stream, false);
  AudioInfo info;
  if (TagLib::APE::Tag* tag = file.APETag(); tag != nullptr && !tag->itemListMap().isEmpty()) {
    Apply(TextsOf(tag->properties()), info);
    for (const auto& item : tag->itemListMap())
      if (item.first.upper().startsWith("COVER ART"))
        info.Cover = true;
  }
  return info;
}

TEST(ApeTag, ReadsAsTagLibDoes)
{
  const std::string audio = WavPackAudio();
  const std::string trailer = "TAG" + std::string(125, '\0');
  struct Case {
    const char* What;
    std::vector<Item> Items;
    bool V2 = true;
    bool Trailer = false;
  };
  const Case cases[] = {
    {"every field",
     {{"Title", "Штиль"}, {"Artist", "Ария"}, {"Album", "Химера"}, {"Year", "2001-05-03"}, {"Comment", "c1"},
      {"Album Artist", "Various"}, {"Genre", "17"}, {"Composer", "Kipelov"}, {"Track", "3/12"}, {"Disc", "1/2"}}},
    {"lower-case keys, the other names",
     {{"title", "t"}, {"DATE", "1999"}, {"description", "d"}, {"albumartist", "aa"}, {"tracknumber", "4"},
      {"TRACKTOTAL", "9"}, {"discnumber", "2"}, {"TOTALDISCS", "3"}}},
    {"values split at zeros", {{"Artist", std::string("A\0B", 3)}, {"Genre", std::string("Rock\0", 5)}}},
    {"a later item replaces an earlier", {{"Title", "first"}, {"TITLE", "second"}}},
    {"keys TagLib refuses, binary items, a cover",
     {{"T", "one letter"}, {"TAG", "reserved"}, {"Artist", "bin", 2}, {"Cover Art (Front)", "x.png\0", 2},
      {"Title", "kept"}}},
    {"APEv1, no header, before a trailer", {{"Title", "v1"}, {"Artist", "Ария"}}, false, true},
    {"Latin-1 bytes", {{"Title", "Bj\xF6rk"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string items;
    for (const Item& item : c.Items)
      items += ItemBytes(item);
    const std::string bytes =
      audio + ApeTag(items, static_cast<std::uint32_t>(c.Items.size()), c.V2) + (c.Trailer ? trailer : "");
    const AudioInfo ours = Ours(bytes);
    const AudioInfo theirs = TagLibs(bytes);
    EXPECT_EQ(ours.TagCount, c.Trailer ? 2u : 1u);
    EXPECT_EQ(ours.SampleRate, 8000);
    if (std::string(c.What) != "Latin-1 bytes") {
      EXPECT_EQ(ours.Title, theirs.Title);
    }
    EXPECT_EQ(ours.Artist, theirs.Artist);
    EXPECT_EQ(ours.Album, theirs.Album);
    EXPECT_EQ(ours.Year, theirs.Year);
    EXPECT_EQ(ours.Comment, theirs.Comment);
    EXPECT_EQ(ours.AlbumArtist, theirs.AlbumArtist);
    EXPECT_EQ(ours.Genre, theirs.Genre);
    EXPECT_EQ(ours.Composer, theirs.Composer);
    EXPECT_EQ(ours.Track, theirs.Track);
    EXPECT_EQ(ours.TrackTotal, theirs.TrackTotal);
    EXPECT_EQ(ours.Disc, theirs.Disc);
    EXPECT_EQ(ours.DiscTotal, theirs.DiscTotal);
    EXPECT_EQ(ours.Cover, theirs.Cover);
  }
  // TagLib reads Latin-1 bytes as broken UTF-8; we read them as Latin-1.
  EXPECT_EQ(Ours(audio + ApeTag(ItemBytes({"Title", "Bj\xF6rk"}), 1)).Title, "Björk");
}

TEST(ApeTag, LyingSizesAndCountsEndTheTag)
{
  const std::string audio = WavPackAudio();
  const std::string good = ItemBytes({"Title", "kept"});
  struct Case {
    const char* What;
    std::string Items;
    std::uint32_t Count;
    const char* Title;
  };
  const Case cases[] = {
    {"more items counted than there are", good, 1000000, "kept"},
    {"a value past the tag", good + Le32(0x7FFFFFFF) + Le32(0) + "Artist" + '\0', 2, "kept"},
    {"a key without its end", good + Le32(1) + Le32(0) + "Artist", 2, "kept"},
    {"no items", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const AudioInfo info = Ours(audio + ApeTag(c.Items, c.Count));
    EXPECT_EQ(info.Title, c.Title);
    EXPECT_EQ(info.Artist, "");
    EXPECT_EQ(info.SampleRate, 8000);
  }
}

TEST(ApeTag, AFloodEndsTheTagNotTheStream)
{
#ifdef MELVANTA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
#else
  // 1.5 million items after the title (TagLib alone takes 1.4 GiB).
  std::string items = ItemBytes({"Title", "Flood"});
  const std::string tiny = ItemBytes({"Xx", ""});
  items.reserve(items.size() + 1'500'000 * tiny.size() + 32);
  for (int i = 0; i < 1'500'000; ++i)
    items += tiny;
  items += ItemBytes({"Artist", "Late"});
  test::TempDir dir;
  const std::string path = dir / "flood.wv";
  test::WriteFile(path, WavPackAudio() + ApeTag(items, 1'500'002));
  const int result = test::RunUnderAddressSpace(std::size_t{256} << 20, [&] {
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo info;
    if (!ReadAudioTags(file, AudioKind::WavPack, AllFields(), info, nullptr))
      return 4;
    if (info.Title != "Flood" || !info.Artist.empty())
      return 5;
    return info.SampleRate == 8000 && info.LengthMillis == 250 ? 0 : 6;
  });
  EXPECT_EQ(result, 0) << "3: no limit, 4: refused, 5: other texts, 6: no stream";
#endif
}

// An MP3's APE tag under --tags=best: between its ID3v2 tag and its trailer,
// field by field, as TagLib's MPEG::File merges them (mutagen's MP3 reads
// the ID3 tags only, its APEv2 the APE tag alone). Under v1 and v2 it is
// not read.
TEST(ApeTag, InMp3UnderBestTags)
{
  test::TempDir work;
  ASSERT_EQ(::mkdir((work / "m").c_str(), 0755), 0);
  for (const char* name : {"ape-best.mp3", "ape-v1.mp3"})
    test::WriteFile(work / (std::string("m/") + name), Bytes(Odd(name)));
  auto list = [&](const char* tags) {
    const test::CliResult r = test::RunCli(
      {"-q", "--types=mp3", "--fields=name,title,artist,album,year,comment,track,tracktotal,genre,cover,tags",
       "--format=csv", tags, "m", "-"},
      work.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return r.Out;
  };
  // TagLib 1.13's FileRef: "ID3v2 title | Ария | APE album | 2003 | ID3v1
  // comment | 5 | Jazz" and "APE title | Ария | APE album | 0 | | 5 | Jazz".
  // mutagen 1.46 APEv2: Title, Artist, Album, Track 5/9, Genre Jazz and the
  // cover in both.
  EXPECT_EQ(list("--tags=best"),
            "name,title,artist,album,year,comment,track,tracktotal,genre,cover,tags\r\n"
            "ape-best.mp3,ID3v2 title,Ария,APE album,2003,ID3v1 comment,5,9,Jazz,true,\"ID3v2.4, APE, ID3v1\"\r\n"
            "ape-v1.mp3,APE title,Ария,APE album,,,5,9,Jazz,true,APE\r\n");
  EXPECT_EQ(list("--tags=v1"), "name,title,artist,album,year,comment,track,tracktotal,genre,cover,tags\r\n"
                               "ape-best.mp3,ID3v1 title,,,2003,ID3v1 comment,,,,,ID3v1\r\n"
                               "ape-v1.mp3,,,,,,,,,,\r\n");
  // The APE tag is no audio, whichever tags are read: the length is the
  // frames' (1.152 s decoded by ffmpeg, as TagLib gives it; mutagen and
  // ffprobe count the tag too, 1.488 s).
  for (const char* tags : {"--tags=best", "--tags=v1", "--tags=v2"}) {
    const test::CliResult r =
      test::RunCli({"-q", "--types=mp3", "--fields=name,length", "--format=csv", tags, "m", "-"}, work.Path());
    EXPECT_EQ(r.Out, "name,length\r\nape-best.mp3,1.152\r\nape-v1.mp3,1.152\r\n") << tags;
  }
}

} // namespace
} // namespace melvanta
