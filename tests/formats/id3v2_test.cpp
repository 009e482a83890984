// The ID3v2 reader: the header check, the reading of every version and
// text encoding (the same as TagLib's on sound tags), the field rules, the conversions
// to the list's encoding, damaged tags, and how much of a file is read.
#include "formats/id3v2_header.h"
#include "formats/id3v2.h"
#include "list/tag_values.h"
#include "runtime/read_only_file.h"
#include "runtime/text_encoding.h"
#include "tests/support/files.h"
#include "tests/support/read_count.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tstring.h>

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace melvanta::test {
namespace {

Id3v2Texts Read(const std::string& bytes, ListEncoding encoding = ListEncoding::Utf8)
{
  Id3v2Texts texts;
  ReadId3v2FromBytes(bytes, encoding, texts);
  return texts;
}

std::vector<std::string> Fields(const Id3v2Texts& t) { return {t.Title, t.Artist, t.Album, t.Year, t.Comment}; }

std::string Tag22(const std::string& frames) { return RawTag(2, 0, frames.size(), frames); }
std::string Tag23(const std::string& frames) { return RawTag(3, 0, frames.size(), frames); }
std::string Tag24(const std::string& frames) { return RawTag(4, 0, frames.size(), frames); }

TEST(Id3v2Header, VersionsSizesAndWhatIsNoHeader)
{
  auto header = [](const std::string& bytes) { return ReadId3v2Header(bytes.data(), bytes.size()); };
  auto h = header(RawTag(3, 0, 1000, ""));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->MajorVersion, 3);
  EXPECT_EQ(h->TagSize, 1010);
  // A 2.4 footer counts; the same flag bit means nothing in 2.3.
  EXPECT_EQ(header(RawTag(4, 0x10, 1000, ""))->TagSize, 1020);
  EXPECT_EQ(header(RawTag(3, 0x10, 1000, ""))->TagSize, 1010);
  EXPECT_EQ(header(RawTag(2, 0, (1u << 28) - 1, ""))->TagSize, 10 + (1 << 28) - 1);

  EXPECT_FALSE(header("ID3\x03"));                     // too short
  EXPECT_FALSE(header(RawTag(5, 0, 10, "")));          // unknown version
  EXPECT_FALSE(header(RawTag(1, 0, 10, "")));
  std::string bad = RawTag(3, 0, 10, "");
  bad[8] = '\x80';                                     // not synchsafe
  EXPECT_FALSE(header(bad));
  bad = RawTag(3, 0, 10, "");
  bad[4] = '\xFF';                                     // revision 0xFF
  EXPECT_FALSE(header(bad));
  bad = RawTag(3, 0, 10, "");
  bad[0] = 'i';
  EXPECT_FALSE(header(bad));
  EXPECT_FALSE(header(std::string(10, '\0')));
}

TEST(Id3v2Header, EachVersionReadGivesItsTagName)
{
  const std::pair<int, std::string_view> names[] = {{2, "ID3v2.2"}, {3, "ID3v2.3"}, {4, "ID3v2.4"}};
  for (const auto& [version, name] : names) {
    SCOPED_TRACE(version);
    const std::string tag = RawTag(version, 0, 10, "");
    const auto h = ReadId3v2Header(tag.data(), tag.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(Id3v2Name(h->MajorVersion), name);
  }
}

TEST(Id3v2Reader, Version23Utf16Cyrillic)
{
  V2Spec spec;
  spec.Version = 3;
  spec.Encoding = FrameText::Utf16;
  spec.Title = "Штиль";
  spec.Artist = "Ария";
  spec.Album = "Химера";
  spec.Year = "2001";
  spec.Comments = {{"", "Рок"}};
  std::string tag = Id3v2Tag(spec);
  ASSERT_EQ(tag.substr(0, 4), std::string("ID3\x03"));
  Id3v2Texts t = Read(tag);
  EXPECT_EQ(t.MajorVersion, 3);
  EXPECT_EQ(Fields(t), (std::vector<std::string>{"Штиль", "Ария", "Химера", "2001", "Рок"}));
  t = Read(tag, ListEncoding::Cp1251);
  EXPECT_EQ(Fields(t), (std::vector<std::string>{Cp("Штиль"), Cp("Ария"), Cp("Химера"), "2001", Cp("Рок")}));
}

TEST(Id3v2Reader, Version24EveryEncoding)
{
  for (FrameText type : {FrameText::Utf8, FrameText::Utf16, FrameText::Utf16BE, FrameText::Latin1}) {
    SCOPED_TRACE(static_cast<int>(type));
    V2Spec spec;
    spec.Encoding = type;
    bool latin = type == FrameText::Latin1;
    spec.Title = latin ? "Café" : "Звезда по имени Солнце";
    spec.Artist = latin ? "Motörhead" : "Кино";
    spec.Year = "1989-06-21";
    Id3v2Texts t = Read(Id3v2Tag(spec));
    EXPECT_EQ(t.MajorVersion, 4);
    EXPECT_EQ(t.Title, *spec.Title);
    EXPECT_EQ(t.Artist, *spec.Artist);
    EXPECT_EQ(t.Album, "");
    EXPECT_EQ(t.Year, "1989") << "the first four characters of TDRC";
    EXPECT_EQ(t.Comment, "");
  }
}

TEST(Id3v2Reader, Version22MadeByHand)
{
  // TagLib cannot write 2.2: the frames are put together by hand in the
  // 2.2 layout (3-character ids, 3-byte sizes).
  std::string tag = Id3v22Tag("Old Song", "Old Band", "Old Album", "1977", "from 2.2");
  Id3v2Texts t = Read(tag);
  EXPECT_EQ(t.MajorVersion, 2);
  EXPECT_EQ(Fields(t), (std::vector<std::string>{"Old Song", "Old Band", "Old Album", "1977", "from 2.2"}));
}

TEST(Id3v2Reader, UnsynchronisedTag)
{
  // UTF-16 text starts with the byte order mark FF FE: unsynchronisation
  // has something to change.
  V2Spec spec;
  spec.Version = 3;
  spec.Encoding = FrameText::Utf16;
  spec.Title = "ÿÿ Штиль ÿ";
  spec.Artist = "Ария";
  spec.Comments = {{"", "ÿ"}};
  std::string plain = Id3v2Tag(spec);
  ASSERT_TRUE(NeedsUnsynchronisation(plain));
  std::string unsync = Unsynchronised(plain);
  ASSERT_NE(unsync, plain);
  Id3v2Texts t = Read(unsync);
  EXPECT_EQ(t.Title, "ÿÿ Штиль ÿ");
  EXPECT_EQ(t.Artist, "Ария");
  EXPECT_EQ(t.Comment, "ÿ");

  // 2.2 too.
  std::string old = Id3v22Tag("a\xFF\xFF" "b", "c", "", "", "");
  ASSERT_TRUE(NeedsUnsynchronisation(old));
  EXPECT_EQ(Read(Unsynchronised(old)).Title, "aÿÿb");
}

TEST(Id3v2Reader, YearAndCommentRules)
{
  // 2.3: TagLib turns TYER (with TDAT) into TDRC.
  V2Spec spec;
  spec.Version = 3;
  spec.Encoding = FrameText::Latin1;
  spec.Year = "2004";
  spec.Comments = {{"iTunNORM", " 0000044E"}, {"", "the comment"}, {"", "a second one"}};
  Id3v2Texts t = Read(Id3v2Tag(spec));
  EXPECT_EQ(t.Year, "2004");
  EXPECT_EQ(t.Comment, "the comment") << "the first COMM without description";

  spec.Comments = {{"iTunNORM", "first"}, {"other", "second"}};
  EXPECT_EQ(Read(Id3v2Tag(spec)).Comment, "first") << "else the first COMM";

  // A 2.4 tag with a TYER frame and no TDRC, as some taggers write.
  std::string frames = RawFrame(4, "TYER", std::string("\0" "1999", 5)) +
                       RawFrame(4, "TIT2", std::string("\0" "T", 2));
  t = Read(RawTag(4, 0, frames.size(), frames));
  EXPECT_EQ(t.Year, "1999");
  EXPECT_EQ(t.Title, "T");

  // An empty TDRC gives way to TYER.
  frames = RawFrame(4, "TDRC", std::string("\0", 1)) + RawFrame(4, "TYER", std::string("\0" "1998", 5));
  EXPECT_EQ(Read(RawTag(4, 0, frames.size(), frames)).Year, "1998");
}

TEST(Id3v2Reader, Windows1251QuestionMarks)
{
  V2Spec spec;
  spec.Title = "Zürich € Ж 日本 \xF0\x9F\x8E\xB5";
  spec.Artist = "Ёлка — «Мир»";
  Id3v2Texts t = Read(Id3v2Tag(spec), ListEncoding::Cp1251);
  // ü, the two CJK characters and the note are not in Windows-1251; the
  // note is one character (a surrogate pair in TagLib), so one '?'.
  EXPECT_EQ(t.Title, "Z?rich \x88 \xC6 ?? ?");
  EXPECT_EQ(t.Artist, Cp("Ёлка — «Мир»"));
  EXPECT_EQ(Read(Id3v2Tag(spec)).Title, *spec.Title);
}

TEST(Id3v2Reader, LongTitlesAndTextsEndingAtZero)
{
  std::string title(100, 'x');
  title += " Долгая песня";
  V2Spec spec;
  spec.Title = title;
  EXPECT_EQ(Read(Id3v2Tag(spec)).Title, title);

  // A zero character ends a text: a COMM text carrying one (2.4 Latin-1).
  std::string frames = RawFrame(4, "COMM", std::string("\0eng\0visible\0hidden", 19));
  EXPECT_EQ(Read(RawTag(4, 0, frames.size(), frames)).Comment, "visible");
  // Lone surrogates in UTF-16 text become U+FFFD, '?' in Windows-1251.
  std::string utf16 = std::string("\x01\xFF\xFE", 3) + std::string("A\0\x00\xD8" "B\0", 6);
  frames = RawFrame(3, "TIT2", utf16);
  std::string tag = RawTag(3, 0, frames.size(), frames);
  EXPECT_EQ(Read(tag).Title, "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(Read(tag, ListEncoding::Cp1251).Title, "A?B");
}

TEST(Id3v2Reader, TextFramesOfSeveralValues)
{
  // 2.4 separates the values of a text frame by a zero character; they are
  // listed one after the other with a space between, and the rules that end
  // a text count across the spaces.
  const std::string bom("\xFF\xFE", 2);
  const std::string stop("\0\0", 2);
  struct Case {
    const char* label;
    std::string frames;
    std::vector<std::string> texts; // title, artist, album, year, comment
  } cases[] = {
      {"two artists", RawFrame(4, "TPE1", std::string("\x03" "Band A\0Band B", 14)),
       {"", "Band A Band B", "", "", ""}},
      {"three values, the last ending in zeros", RawFrame(4, "TIT2", std::string("\x03" "a\0b\0c\0\0", 9)),
       {"a b c", "", "", "", ""}},
      {"a year's four characters take the space", RawFrame(4, "TDRC", std::string("\x03" "19\0" "84", 6)),
       {"", "", "", "19 8", ""}},
      {"a year that ends with its first value", RawFrame(4, "TDRC", std::string("\x03" "2001\0" "2002", 10)),
       {"", "", "", "2001", ""}},
      {"UTF-16 value that is only a byte order mark",
       RawFrame(4, "TALB", "\x01" + bom + std::string("A\0", 2) + stop + bom + stop + bom + std::string("B\0", 2)),
       {"", "", "A  B", "", ""}},
      {"a lone surrogate before the space",
       RawFrame(4, "TIT2", "\x01" + bom + std::string("A\0\x00\xD8", 4) + stop + bom + std::string("\x00\xDC" "B\0", 4)),
       {"A\xEF\xBF\xBD \xEF\xBF\xBD" "B", "", "", "", ""}},
      {"a value of 2.3 holding a zero", RawFrame(3, "TPE1", std::string("\0" "One\0Two", 8)),
       {"", "One Two", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int version = c.frames.compare(4, 3, std::string("\0\0\0", 3)) == 0 ? 3 : 4;
    Id3v2Texts t = Read(RawTag(version, 0, c.frames.size(), c.frames));
    EXPECT_EQ(Fields(t), c.texts);
  }
}

TEST(Id3v2Reader, FurtherFramesWhenAsked)
{
  // Album artist, genre, composer, track and disc as they stand but the
  // genre, whose first value names a numeric genre; a picture frame is
  // only seen to be there. 2.2's frames are given their 2.4 names.
  const std::string apic = std::string("\0image/jpeg\0\x03\0", 14) + std::string(3000, '\xD8');
  const std::string pic = std::string("\0JPG\x03\0", 6) + std::string(3000, '\xD8');
  const auto text = [](int version, const char* id, const std::string& value) {
    return RawFrame(version, id, std::string(1, version == 4 ? '\x03' : '\0') + value);
  };
  const auto tag = [](int version, const std::string& frames) { return RawTag(version, 0, frames.size(), frames); };
  struct Case {
    const char* label;
    std::string tag;
    std::vector<std::string> texts; // album artist, genre, composer, track, disc
    bool picture;
  } cases[] = {
      {"2.3, every frame",
       tag(3, text(3, "TIT2", "Song") + text(3, "TPE2", "Various") + text(3, "TCON", "(17)") +
                  text(3, "TCOM", "Bach") + text(3, "TRCK", "3/12") + text(3, "TPOS", "1/2") + RawFrame(3, "APIC", apic)),
       {"Various", "Rock", "Bach", "3/12", "1/2"}, true},
      {"2.3 refinement", tag(3, text(3, "TCON", "(17)Rock")), {"", "Rock", "", "", ""}, false},
      {"2.3 bare number", tag(3, text(3, "TCON", "17")), {"", "Rock", "", "", ""}, false},
      // TagLib splits it into "4" and "Eurodisco": the first genre is Disco.
      {"2.3 refinement of another name", tag(3, text(3, "TCON", "(4)Eurodisco")), {"", "Disco", "", "", ""}, false},
      // TagLib keeps nothing of a bracketed number that names no genre
      // (255 is "none").
      {"2.3 number without a name", tag(3, text(3, "TCON", "(255)")), {"", "", "", "", ""}, false},
      {"2.4 number without a name", tag(4, text(4, "TCON", "200")), {"", "200", "", "", ""}, false},
      {"2.4 bare number", tag(4, text(4, "TCON", "17")), {"", "Rock", "", "", ""}, false},
      {"2.4 values", tag(4, text(4, "TCON", std::string("Synthpop\0" "17", 11))), {"", "Synthpop", "", "", ""}, false},
      {"2.4 number first", tag(4, text(4, "TCON", std::string("52\0Synthpop", 11))), {"", "Electronic", "", "", ""},
       false},
      {"2.4 track alone", tag(4, text(4, "TRCK", "7") + text(4, "TPOS", "2")), {"", "", "", "7", "2"}, false},
      {"a picture alone", tag(4, RawFrame(4, "APIC", apic)), {"", "", "", "", ""}, true},
      {"2.2", tag(2, text(2, "TP2", "Various") + text(2, "TCO", "(17)") +
                                                          text(2, "TCM", "Bach") + text(2, "TRK", "3/12") +
                                                          text(2, "TPA", "1/2") + RawFrame(2, "PIC", pic)),
       {"Various", "Rock", "Bach", "3/12", "1/2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Id3v2Texts asked;
    asked.WantMore = true;
    ReadId3v2FromBytes(c.tag, ListEncoding::Utf8, asked);
    EXPECT_EQ((std::vector<std::string>{asked.AlbumArtist, asked.Genre, asked.Composer, asked.Track, asked.Disc}),
              c.texts);
    EXPECT_EQ(asked.Picture, c.picture);
    // Not asked: the five texts the same, the others empty.
    Id3v2Texts plain = Read(c.tag);
    EXPECT_EQ(Fields(plain), Fields(asked));
    EXPECT_TRUE(plain.AlbumArtist.empty() && plain.Genre.empty() && plain.Composer.empty() && plain.Track.empty() &&
                plain.Disc.empty());
    EXPECT_FALSE(plain.Picture);
    // Asked again of the same texts after a tag without them: none kept.
    ReadId3v2FromBytes(tag(4, text(4, "TIT2", "x")), ListEncoding::Utf8, asked);
    EXPECT_TRUE(asked.Genre.empty() && asked.Track.empty() && !asked.Picture);
  }
}

TEST(Id3v2Reader, FurtherTextsInTheListsEncoding)
{
  // UTF-16 Cyrillic: Windows-1251 bytes, and '?' for what it lacks.
  const std::string aria("\x01\xFF\xFE\x10\x04\x40\x04\x38\x04\x4F\x04", 11);
  const std::string snowman("\x01\xFF\xFE\x03\x26", 5);
  const std::string frames = RawFrame(3, "TPE2", aria) + RawFrame(3, "TCOM", snowman) + RawFrame(3, "TCON", aria);
  Id3v2Texts t;
  t.WantMore = true;
  ReadId3v2FromBytes(RawTag(3, 0, frames.size(), frames), ListEncoding::Cp1251, t);
  EXPECT_EQ(t.AlbumArtist, "\xC0\xF0\xE8\xFF");
  EXPECT_EQ(t.Composer, "?");
  EXPECT_EQ(t.Genre, "\xC0\xF0\xE8\xFF");
  ReadId3v2FromBytes(RawTag(3, 0, frames.size(), frames), ListEncoding::Utf8, t);
  EXPECT_EQ(t.AlbumArtist, "Ария");
  EXPECT_EQ(t.Composer, "\xE2\x98\x83");
}

TEST(Id3v2Reader, FurtherFramesOfAnEncodersTag)
{
  // ffmpeg's ID3v2.3 tag (tests/fixtures/audio/make_mp3_fixtures.sh): a
  // genre of "(17)" and an attached picture.
  ReadOnlyFile file;
  file.Open(std::string(MELVANTA_AUDIO_FIXTURES) + "/lame-vbr.mp3");
  Id3v2Texts t;
  t.WantMore = true;
  ReadId3v2FromFile(file, file.Size(), ListEncoding::Utf8, t);
  EXPECT_EQ(t.MajorVersion, 3);
  EXPECT_EQ(t.Title, "Song");
  EXPECT_EQ((std::vector<std::string>{t.AlbumArtist, t.Genre, t.Composer, t.Track, t.Disc}),
            (std::vector<std::string>{"Various", "Rock", "Bach", "3/12", "1/2"}));
  EXPECT_TRUE(t.Picture);
}

TEST(Id3v2Reader, FrameNamesTheSameOnEveryRead)
{
  // Frames are given their 2.4 names whatever was read before: a tag read
  // again, after others, keeps them.
  V2Spec v23;
  v23.Version = 3;
  v23.Encoding = FrameText::Latin1;
  v23.Title = "Three";
  v23.Year = "2003";
  std::string itunes = RawFrame(3, std::string("TT2\0", 4), std::string("\0iTunes", 7)) +
                       RawFrame(3, std::string("TYE\0", 4), std::string("\0" "1993", 5));
  // More frame IDs than are remembered, the listed ones among them.
  std::string crowd;
  for (int i = 0; i < 300; ++i) {
    std::string id = {'X', static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26), '0'};
    crowd += RawFrame(4, id, std::string("\0x", 2));
    if (i == 150)
      crowd += RawFrame(4, "TALB", std::string("\0In the crowd", 13));
  }
  crowd += RawFrame(4, "TRDC", std::string("\0" "1970", 5));
  struct Case {
    const char* label;
    std::string tag;
    std::vector<std::string> texts;
  } cases[] = {
      {"2.2", Id3v22Tag("Two", "Band", "", "1982", "c"), {"Two", "Band", "", "1982", "c"}},
      {"2.3 with TYER", Id3v2Tag(v23), {"Three", "", "", "2003", ""}},
      {"2.3 with 2.2 names", RawTag(3, 0, itunes.size(), itunes), {"iTunes", "", "", "1993", ""}},
      {"2.4 with TYER", RawTag(4, 0, 20, RawFrame(4, "TYER", std::string("\0" "1999", 5)) + std::string(5, '\0')),
       {"", "", "", "1999", ""}},
      {"2.4 with many IDs and the old TRDC", RawTag(4, 0, crowd.size(), crowd), {"", "", "In the crowd", "1970", ""}},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(Fields(Read(c.tag)), c.texts) << "round " << round;
    }
  }
}

TEST(Id3v2Reader, DamagedTagsGiveWhatCanBeRead)
{
  const std::string tit2 = RawFrame(3, "TIT2", std::string("\0Kept", 5));
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<std::string> title; // what is expected of it, when anything
  } cases[] = {
      {"header only", RawTag(3, 0, 0, ""), ""},
      {"cut short by the end of the file", RawTag(3, 0, 5000, tit2 + "TPE1\x00\x00"), "Kept"},
      {"a frame larger than the tag", RawTag(3, 0, 40, tit2 + RawFrame(3, "TPE1", std::string("\0Lost", 5)).substr(0, 20) + std::string(9, 'x')), "Kept"},
      {"garbage after a frame", RawTag(3, 0, 100, tit2 + std::string(85, '\xA5')), "Kept"},
      {"all 0xFF", RawTag(4, 0, 200, std::string(200, '\xFF')), ""},
      {"declared size of 256 MiB", RawTag(4, 0, (1u << 28) - 1, tit2), "Kept"},
      {"extended header of absurd size", RawTag(3, 0x40, 60, "\x7F\xFF\xFF\xFF" + std::string(56, '\x01')), ""},
      {"frame size of zero", RawTag(3, 0, 30, RawFrame(3, "TIT2", "") + std::string(20, 'y')), ""},
      {"compressed frame that is no zlib", RawTag(3, 0, 40, std::string("TIT2\0\0\0\x14\0\x80", 10) + std::string(4, '\0') + std::string(16, 'z') + std::string(10, '\0')), ""},
      {"a tiny body", RawTag(4, 0, 3, "TIT"), ""},
      {"unsynchronised flag on a broken body", RawTag(3, 0x80, 12, std::string(12, '\xFF')), ""},
      {"2.4 frame with a bogus data length", RawTag(4, 0, 40, std::string("TIT2\0\0\0\x10\0\x01", 10) + std::string("\x7F\x7F\x7F\x7F", 4) + std::string(26, 'q')), std::nullopt},
      {"2.2 frame larger than the tag", RawTag(2, 0, 20, std::string("TT2\x7F\xFF\xFF", 6) + std::string(14, 'a')), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Id3v2Texts t = Read(c.bytes);
    EXPECT_NE(t.MajorVersion, 0) << "the header is valid: the tag was found";
    if (c.title) {
      EXPECT_EQ(t.Title, *c.title);
    }
    EXPECT_TRUE(IsUtf8(t.Title) && IsUtf8(t.Artist) && IsUtf8(t.Comment));
  }
}

// A damaged frame is passed over, by its size when that ends where a frame
// or the padding starts, else to the next bytes that read as a frame; the
// frames around it are read. TagLib 1.13 stops the tag at such a frame;
// mutagen and music-metadata go on.
TEST(Id3v2Reader, DamagedFramesArePassedOver)
{
  const std::string title = RawFrame(3, "TIT2", std::string("\0Title", 6));
  const std::string artist = RawFrame(3, "TPE1", std::string("\0Artist", 7));
  const std::string album = RawFrame(3, "TALB", std::string("\0Album", 6));
  struct Case {
    const char* label;
    std::string tag;
    std::vector<std::string> texts;
  } cases[] = {
      {"a first frame of size 0", Tag23(RawFrame(3, "TENC", "") + title + artist), {"Title", "Artist", "", "", ""}},
      {"an empty MCDI between texts", Tag23(title + RawFrame(3, "MCDI", "") + artist + album),
       {"Title", "Artist", "Album", "", ""}},
      {"an ID in lower case", Tag23(title + RawFrame(3, "Date", std::string("\0" "2001", 5)) + artist),
       {"Title", "Artist", "", "", ""}},
      {"an ID of other bytes", Tag24(title + RawFrame(4, "T\xC9T2", std::string("\0x", 2)) + album),
       {"Title", "", "Album", "", ""}},
      {"a size past the tag, then garbage and a frame", Tag23(title + std::string("TPE1\x7F\0\0\0\0\0", 10) +
                                                                std::string(13, '\x01') + album),
       {"Title", "", "Album", "", ""}},
      {"garbage of no size between frames", Tag23(title + "\x01\x02\x03" + album), {"Title", "", "Album", "", ""}},
      {"a 2.2 frame of size 0", Tag22(std::string("TT1\0\0\0", 6) + RawFrame(2, "TT2", std::string("\0Title", 6)) +
                                      RawFrame(2, "TP1", std::string("\0Artist", 7))),
       {"Title", "Artist", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Fields(Read(c.tag)), c.texts);
  }
  // A data length indicator that takes a title over the next frames: with
  // a damaged frame passed over, TagLib is not handed the whole tag, and
  // such a title, damaged too, is left out, whichever frames are asked for.
  std::string overlong = RawFrame(4, "TIT2", Synchsafe(30) + std::string("\0Title", 6));
  overlong[9] = '\x01';
  const std::string tag = Tag24(RawFrame(4, "MCDI", "") + overlong + RawFrame(4, "TPOS", std::string("\0" "1", 2)) +
                                RawFrame(4, "TALB", std::string("\0Album", 6)));
  Id3v2Texts more;
  more.WantMore = true;
  ReadId3v2FromBytes(tag, ListEncoding::Utf8, more);
  EXPECT_EQ(Fields(Read(tag)), (std::vector<std::string>{"", "", "Album", "", ""}));
  EXPECT_EQ(Fields(more), (std::vector<std::string>{"", "", "Album", "", ""}));
}

// UTF-16 texts without a byte-order mark are little-endian, as other
// readers take them (TagLib reads nothing of them); with a mark, the mark
// decides as before.
TEST(Id3v2Reader, Utf16WithoutAByteOrderMarkIsLittleEndian)
{
  const auto le = [](const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  };
  const std::string frames = RawFrame(3, "TIT2", "\x01" + le(u"Título")) + RawFrame(3, "TPE1", "\x01" + le(u"Ария")) +
                             RawFrame(3, "COMM", std::string("\x01" "eng\0\0", 6) + le(u"Note"));
  EXPECT_EQ(Fields(Read(Tag23(frames))), (std::vector<std::string>{"Título", "Ария", "", "", "Note"}));
  EXPECT_EQ(Read(Tag23(frames), ListEncoding::Cp1251).Artist, "\xC0\xF0\xE8\xFF");
  // 2.4, and a comment whose description has no mark either.
  const std::string frames24 = RawFrame(4, "TALB", "\x01" + le(u"Химера")) +
                               RawFrame(4, "COMM", "\x01" "eng" + le(u"d") + std::string(2, '\0') + le(u"Text"));
  Id3v2Texts t = Read(Tag24(frames24));
  EXPECT_EQ(t.Album, "Химера");
  EXPECT_EQ(t.Comment, "Text");
  // With marks of either order the texts read as before.
  const std::string marked = RawFrame(3, "TIT2", "\x01\xFF\xFE" + le(u"LE")) +
                             RawFrame(3, "TPE1", std::string("\x01\xFE\xFF\0B\0E", 7));
  EXPECT_EQ(Fields(Read(Tag23(marked))), (std::vector<std::string>{"LE", "BE", "", "", ""}));
}

// Asked to guess, texts declared ISO-8859-1 read in the code page guessed
// for each string: Windows-1251 from old Windows taggers, Latin-1 as it
// is. mutagen 1.46 and TagLib 1.13 read "Õèìåðà" for the first title.
TEST(Id3v2Reader, Latin1TextsInTheirGuessedCodePages)
{
  const std::string long1251(200, '\xE0'); // "а" 200 times: a frame past 127 bytes once it is UTF-8
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    const std::string frames =
        RawFrame(version, "TIT2", std::string("\0\xD5\xE8\xEC\xE5\xF0\xE0", 7)) +
        RawFrame(version, "TPE1", std::string("\0Mot\xF6rhead", 10)) +
        RawFrame(version, "TALB", std::string(1, '\0') + long1251) +
        RawFrame(version, "COMM", std::string("\0eng\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5\0\xC7\xE0\xEF\xE8\xF1\xFC", 19)) +
        RawFrame(version, "TCOM", std::string("\x01\xFF\xFE\x10\x04", 5)) +
        RawFrame(version, "TPE2", std::string("\0\xC0\xF0\xE8\xFF\0Caf\xE9", 10));
    const std::string tag = RawTag(version, 0, frames.size(), frames);
    Id3v2Texts t;
    t.GuessLatin1 = true;
    t.WantMore = true;
    ReadId3v2FromBytes(tag, ListEncoding::Utf8, t);
    EXPECT_EQ(t.Title, "Химера");
    EXPECT_EQ(t.Artist, "Motörhead");
    std::string album;
    for (int i = 0; i < 200; ++i)
      album += "а";
    EXPECT_EQ(t.Album, album);
    EXPECT_EQ(t.Comment, "Запись") << "the comment's text; its description Описание";
    EXPECT_EQ(t.Composer, "А") << "UTF-16 as it is";
    EXPECT_EQ(t.AlbumArtist, "Ария Café") << "each value on its own";
    // In a Windows-1251 list; and without the guess, as before.
    Id3v2Texts list;
    list.GuessLatin1 = true;
    ReadId3v2FromBytes(tag, ListEncoding::Cp1251, list);
    EXPECT_EQ(list.Title, "\xD5\xE8\xEC\xE5\xF0\xE0");
    EXPECT_EQ(list.Artist, "Mot?rhead");
    EXPECT_EQ(Read(tag).Title, "Õèìåðà");
  }
}

// The odd tags of make_odd_mp3.py, with what other readers list of them.
TEST(Id3v2Reader, OddTagsOfRealCollections)
{
  const std::string fixtures = MELVANTA_ODD_FIXTURES;
  struct Case {
    const char* file;
    std::vector<std::string> texts; // title, artist, album, year, comment
  } cases[] = {
      // mutagen 1.46: Title, Artist, Album, genre Rock; ffprobe 5.1: Title,
      // Artist, Album; TagLib 1.13: nothing (the first frame ends the tag).
      {"id3-bad-frames.mp3", {"Title", "Artist", "Album", "", ""}},
      // mutagen: Título, Ария, comment Note; ffprobe and TagLib: nothing.
      {"id3-utf16-nobom.mp3", {"Título", "Ария", "", "", "Note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Id3v2Texts t;
    t.WantMore = true;
    ReadId3v2FromBytes(ReadFile(fixtures + "/" + c.file), ListEncoding::Utf8, t);
    EXPECT_EQ(Fields(t), c.texts);
    if (std::string(c.file) == "id3-bad-frames.mp3") {
      EXPECT_EQ(t.Genre, "Rock");
    }
  }
}

// Tags that would make TagLib build or inflate without end, and what is
// listed of them: the frames before and after the one past a cap, which is
// left out.
std::string Deflated(const std::string& bytes)
{
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 9);
  out.resize(size);
  return out;
}

// A 2.3 frame compressed with zlib, declaring `declared` bytes inflated.
std::string CompressedFrame(const std::string& id, const std::string& body, std::size_t declared)
{
  std::string data = std::string{static_cast<char>(declared >> 24), static_cast<char>(declared >> 16),
                                 static_cast<char>(declared >> 8), static_cast<char>(declared)} +
                     Deflated(body);
  std::string frame = RawFrame(3, id, data);
  frame[9] = '\x80';
  return frame;
}


// A 2.3 tag of 254 KiB whose compressed title inflates to 256 MiB, between
// an artist and an album.
[[maybe_unused]] std::string ZlibBomb()
{
  const std::size_t inflated = 256u << 20;
  std::string text(inflated, 'A');
  text[0] = '\0';
  return Tag23(RawFrame(3, "TPE1", std::string("\0Bomb artist", 12)) + CompressedFrame("TIT2", text, inflated) +
               RawFrame(3, "TALB", std::string("\0After", 6)));
}

// A 2.4 tag of 16 MiB: a title, then 1.5 million frames of one byte.
[[maybe_unused]] std::string FrameFlood()
{
  std::string frames = RawFrame(4, "TIT2", std::string("\0Flood title", 12));
  const std::string tiny = RawFrame(4, "TPE2", std::string(1, '\0'));
  while (frames.size() + tiny.size() <= Id3v2BodyLimit)
    frames += tiny;
  return Tag24(frames);
}

// A CHAP frame holding `inner`.
std::string Chapter(const std::string& inner) { return RawFrame(4, "CHAP", std::string("c\0", 2) + std::string(16, '\0') + inner); }

TEST(Id3v2Caps, WhatComesAroundTheFramePastACapIsListed)
{
  const std::string title = RawFrame(4, "TIT2", std::string("\0Before", 8));
  const std::string album = RawFrame(4, "TALB", std::string("\0After", 6));
  auto tiny = [](int count) {
    std::string frames;
    for (int i = 0; i < count; ++i)
      frames += RawFrame(4, "PRIV", std::string("o", 1));
    return frames;
  };
  auto values = [](int count) {
    std::string text = "\x03";
    for (int i = 0; i < count; ++i)
      text += std::string("v\0", 2);
    return RawFrame(4, "TPE2", text);
  };
  auto nested = [&](int depth) {
    std::string frame = RawFrame(4, "TIT2", std::string("\0Inner", 7));
    for (int i = 0; i < depth; ++i)
      frame = Chapter(frame);
    return frame;
  };
  std::string packed;
  for (int i = 0; i < 70; ++i)
    packed += CompressedFrame("PRIV", "o" + std::string(100, 'p'), 101);
  // Synchronised lyrics past their description without a delimiter: four
  // bytes a line, and TagLib looks for a delimiter at each.
  const std::string lyrics = RawFrame(4, "SYLT", std::string("\0eng\2\1d\0", 8) + std::string(400000, 'x'));
  // Frames whose data length indicator takes their text over the rest of
  // the tag: each would be read as 4 MiB of text.
  std::string overlapping;
  for (int i = 0; i < 10; ++i) {
    std::string frame = RawFrame(4, "TPE2", std::string("\x7F\x7F\x7F\x7F\x03", 5));
    frame[9] = '\x01';
    overlapping += frame;
  }
  const std::string filler(4u << 20, 'a');
  std::string frames23 = RawFrame(3, "TIT2", std::string("\0Before", 8));
  struct Case {
    const char* label;
    std::string tag;
  } cases[] = {
      {"4,000 frames", Tag24(title + tiny(4000) + album)},
      {"5,000 frames", Tag24(title + tiny(5000) + album)},
      {"chapters' frames count", Tag24(title + tiny(4000) + Chapter(tiny(200)) + album)},
      {"a text of 30,000 values", Tag24(title + values(30000) + album)},
      {"a text of 40,000 values", Tag24(title + values(40000) + album)},
      {"chapters 3 deep", Tag24(title + nested(3) + album)},
      {"chapters 5 deep", Tag24(title + nested(5) + album)},
      {"100,000 lyric lines", Tag24(title + lyrics + album)},
      {"texts over the next frames", Tag24(title + overlapping + album + filler)},
      {"a text inflating to 1 MiB", Tag23(frames23 + CompressedFrame("TPE2", std::string(1 << 20, 'a'), 1 << 20) +
                                          RawFrame(3, "TALB", std::string("\0After", 6)))},
      {"a text inflating past 1 MiB", Tag23(frames23 + CompressedFrame("TPE2", std::string((1 << 20) + 1, 'a'), 1) +
                                            RawFrame(3, "TALB", std::string("\0After", 6)))},
      {"70 compressed frames", Tag23(frames23 + packed + RawFrame(3, "TALB", std::string("\0After", 6)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Id3v2Texts t = Read(c.tag);
    EXPECT_EQ(t.Title, "Before");
    EXPECT_EQ(t.Album, "After");
  }
  // The same cut in an unsynchronised 2.3 tag, where the walk is made over
  // the resynchronised bytes: a frame of FF bytes before the flood.
  std::string flood = RawFrame(3, "TPE1", std::string("\0\xFF\xFF\xFF", 4)) + frames23;
  for (int i = 0; i < 5000; ++i)
    flood += RawFrame(3, "PRIV", std::string("\xFF", 1));
  flood += RawFrame(3, "TALB", std::string("\0After", 6));
  const std::string unsynchronised = Unsynchronised(Tag23(flood));
  ASSERT_NE(unsynchronised, Tag23(flood));
  Id3v2Texts t = Read(unsynchronised);
  EXPECT_EQ(t.Artist, "ÿÿÿ");
  EXPECT_EQ(t.Title, "Before");
  EXPECT_EQ(t.Album, "After");
}

TEST(Id3v2Caps, CompressedFramesUnderTheCapAreRead)
{
  std::string frames = CompressedFrame("TIT2", std::string("\0Packed title", 13), 13) +
                       CompressedFrame("COMM", std::string("\0eng\0Packed comment", 20), 20);
  Id3v2Texts t = Read(Tag23(frames));
  EXPECT_EQ(t.Title, "Packed title");
  EXPECT_EQ(t.Comment, "Packed comment");
}

// The bombs read in a child whose address space may grow by 64 MiB only:
// TagLib's reading of them took 1.5 GiB and 480 MiB.
TEST(Id3v2Caps, BombsReadUnderAMemoryLimit)
{
#ifdef MELVANTA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
#else
  const std::string bombs[] = {ZlibBomb(), FrameFlood()};
  ASSERT_LT(bombs[0].size(), 260u * 1024);
  ASSERT_GT(bombs[1].size(), 16u << 20);
  int result = RunUnderMemoryGrowth(64u << 20, [&] {
    Id3v2Texts t;
    ReadId3v2FromBytes(bombs[0], ListEncoding::Utf8, t);
    if (t.MajorVersion != 3 || t.Artist != "Bomb artist" || !t.Title.empty() || t.Album != "After")
      return 4;
    ReadId3v2FromBytes(bombs[1], ListEncoding::Utf8, t);
    if (t.MajorVersion != 4 || t.Title != "Flood title" || !t.Artist.empty())
      return 5;
    return 0;
  });
  EXPECT_EQ(result, 0) << "2: no VmSize, 3: no limit, 4: the zlib bomb's texts, 5: the flood's texts";
#endif
}

TEST(Id3v2Reader, TagsReadOnSeveralThreadsAtOnce)
{
  // The reader keeps nothing between calls: threads reading different tags
  // at the same time get what one thread gets.
  V2Spec utf16;
  utf16.Version = 3;
  utf16.Encoding = FrameText::Utf16;
  utf16.Title = "Штиль";
  utf16.Artist = "Ария";
  utf16.Year = "2001";
  utf16.Comments = {{"", "Рок"}};
  V2Spec picture;
  picture.Title = "Picture";
  picture.PictureBytes = 5000;
  const std::vector<std::string> tags = {
      Id3v2Tag(utf16),
      Id3v2Tag(picture),
      Id3v22Tag("Two", "Band", "Album", "1982", "c"),
      Unsynchronised(Id3v2Tag(utf16)),
      Tag23(CompressedFrame("TIT2", std::string("\0Packed", 7), 7)),
      Tag24(RawFrame(4, "TIT2", std::string("\0Before", 8)) + Chapter(RawFrame(4, "TIT2", std::string("\0In", 3)))),
  };
  std::vector<std::vector<std::string>> expected;
  for (const std::string& tag : tags)
    expected.push_back(Fields(Read(tag)));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < wrong.size(); ++n) {
    threads.emplace_back([&, n] {
      Id3v2Texts t;
      for (int round = 0; round < 200; ++round) {
        const std::size_t i = (n + static_cast<std::size_t>(round)) % tags.size();
        ReadId3v2FromBytes(tags[i], n % 2 == 0 ? ListEncoding::Utf8 : ListEncoding::Cp1251, t);
        if (n % 2 == 0 && Fields(t) != expected[i])
          ++wrong[n];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

// The count of bytes the process has read through read(2) and pread(2),
// and how many bytes reading it took itself (counted by the next reading).

TEST(Id3v2Reader, ReadsTheTagNeverTheAudio)
{
  if (BytesRead().Value < 0)
    GTEST_SKIP() << "no /proc/self/io";
  TempDir dir;
  V2Spec spec;
  spec.Title = "Head";
  spec.PictureBytes = 3000;
  std::string tag = Id3v2Tag(spec);
  std::string path = dir / "a.mp3";
  WriteFile(path, Mp3Bytes(tag, Trailer("Tail"), 4 * 1024 * 1024));

  ReadOnlyFile file;
  file.Open(path);
  Id3v2Texts texts;
  ReadCount before = BytesRead();
  ReadId3v2FromFile(file, file.Size(), ListEncoding::Utf8, texts);
  long long read = ReadSince(before);
  EXPECT_EQ(texts.Title, "Head");
  EXPECT_EQ(read, static_cast<long long>(tag.size())) << "the header, then the rest of the tag as declared";

  // A tag that declares more than the limit is read up to the limit only.
  std::string huge = RawTag(4, 0, (1u << 28) - 1, RawFrame(4, "TIT2", std::string("\0Big", 4)));
  std::string hugePath = dir / "huge.mp3";
  WriteFile(hugePath, huge);
  ASSERT_EQ(::truncate(hugePath.c_str(), 40 * 1024 * 1024), 0);
  ReadOnlyFile big;
  big.Open(hugePath);
  before = BytesRead();
  ReadId3v2FromFile(big, big.Size(), ListEncoding::Utf8, texts);
  read = ReadSince(before);
  EXPECT_EQ(texts.Title, "Big");
  EXPECT_EQ(read, static_cast<long long>(Id3v2HeaderSize + Id3v2BodyLimit));

  // No tag: the 10 bytes of the header place are all that is read.
  std::string plainPath = dir / "plain.mp3";
  WriteFile(plainPath, Mp3Bytes(std::nullopt, Trailer("x"), 100000));
  ReadOnlyFile plain;
  plain.Open(plainPath);
  before = BytesRead();
  ReadId3v2FromFile(plain, plain.Size(), ListEncoding::Utf8, texts);
  EXPECT_EQ(ReadSince(before), 10);
  EXPECT_EQ(texts.MajorVersion, 0);
}

// The texts of the tag at the start of the file at `path`, read from the
// file (pictures left unread) and from its bytes whole.
std::pair<Id3v2Texts, Id3v2Texts> FileAndBytes(const std::string& path, const std::string& bytes, bool more)
{
  ReadOnlyFile file;
  file.Open(path);
  std::pair<Id3v2Texts, Id3v2Texts> read;
  read.first.WantMore = read.second.WantMore = more;
  ReadId3v2FromFile(file, file.Size(), ListEncoding::Utf8, read.first);
  ReadId3v2FromBytes(bytes, ListEncoding::Utf8, read.second);
  return read;
}

std::vector<std::string> AllOf(const Id3v2Texts& t)
{
  return {std::to_string(t.MajorVersion), t.Title, t.Artist, t.Album, t.Year, t.Comment, t.AlbumArtist,
          t.Genre, t.Composer, t.Track, t.Disc, t.Picture ? "picture" : "-"};
}

TEST(Id3v2Reader, PicturesAreSkippedByTheirSize)
{
  if (BytesRead().Value < 0)
    GTEST_SKIP() << "no /proc/self/io";
  TempDir dir;
  const std::string cover(300000, '\xAB');
  struct Case {
    const char* Name;
    int Version;
    const char* Picture;
    std::string PictureBody;
    unsigned char Flags;
    bool Skipped;
  };
  const std::string apic = std::string("\0image/jpeg\0\3\0", 14) + cover;
  const std::string pic = std::string("\0JPG\3\0", 6) + cover;
  const Case cases[] = {
      {"2.4", 4, "APIC", apic, 0, true},
      {"2.3", 3, "APIC", apic, 0, true},
      {"2.2", 2, "PIC", pic, 0, true},
      {"2.4, unsynchronised frames", 4, "APIC", apic, 0x80, true},
      {"an object", 4, "GEOB", apic, 0, true},
      {"private data", 3, "PRIV", apic, 0, true},
      // 2.3 sizes count the bytes once resynchronised: read whole.
      {"2.3, unsynchronised", 3, "APIC", apic, 0x80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool v22 = c.Version == 2;
    std::string frames = RawFrame(c.Version, v22 ? "TT2" : "TIT2", std::string("\0Before", 7)) +
                         RawFrame(c.Version, c.Picture, c.PictureBody) +
                         RawFrame(c.Version, v22 ? "TP1" : "TPE1", std::string("\0After", 6)) +
                         RawFrame(c.Version, v22 ? "TRK" : "TRCK", std::string("\0" "3/12", 5)) +
                         std::string(2048, '\0');
    const std::string tag = RawTag(c.Version, c.Flags, frames.size(), frames);
    const std::string path = dir / "a.mp3";
    WriteFile(path, Mp3Bytes(tag, Trailer("Tail"), 100000));
    const ReadCount before = BytesRead();
    const auto [file, bytes] = FileAndBytes(path, tag, true);
    const long long read = ReadSince(before);
    EXPECT_EQ(AllOf(file), AllOf(bytes));
    EXPECT_EQ(file.Artist, "After");
    EXPECT_EQ(file.Track, "3/12");
    EXPECT_EQ(file.Picture, std::string_view(c.Picture).ends_with("PIC"));
    if (c.Skipped)
      EXPECT_LT(read, 8 * 1024) << "the header, the frames around the picture, the padding's first byte";
    else
      EXPECT_EQ(read, static_cast<long long>(tag.size()));
  }
}

// Frames of every kind the walk knows, sound and damaged, of sizes around
// the reads' sizes, in tags of every version and flag: what the file gives
// with its pictures unread is what its bytes give whole.
TEST(Id3v2Reader, TagsReadWithoutPicturesGiveWhatTheWholeTagGives)
{
  TempDir dir;
  std::mt19937 random(20270101);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string path = dir / "t.mp3";
  const char* const skippedIds[] = {"APIC", "GEOB", "PRIV", "XXXX"};
  const char* const textIds[] = {"TIT2", "TPE1", "TALB", "TCON", "TRCK", "TPE2", "TDRC", "TYER", "COMM"};
  int shortened = 0;
  TagBytes read;
  for (int round = 0; round < 1500; ++round) {
    const int version = 2 + static_cast<int>(pick(3));
    std::string body;
    const std::size_t frames = 1 + pick(6);
    for (std::size_t f = 0; f < frames; ++f) {
      const std::size_t kind = pick(10);
      std::string id = kind < 5 ? skippedIds[pick(4)] : textIds[pick(9)];
      if (version == 2)
        id = id == "APIC" ? "PIC" : id == "TIT2" ? "TT2" : id == "TPE1" ? "TP1" : id.substr(0, 3);
      const std::size_t sizes[] = {1, 100, 511, 512, 600, 3000, 4086, 4096, 5000, 9000, 20000};
      std::string content(sizes[pick(11)], '\0');
      for (char& c : content)
        c = pick(4) == 0 ? static_cast<char>(pick(256)) : static_cast<char>('A' + pick(26));
      if (kind >= 5)
        content[0] = static_cast<char>(pick(4));
      std::string frame = RawFrame(version, id, content);
      if (version > 2 && pick(8) == 0)
        frame[9] = static_cast<char>(1 << pick(8)); // a format flag
      if (version == 4 && pick(8) == 0) {
        // iTunes' plain size where a synchsafe one belongs.
        const std::size_t size = content.size();
        for (int i = 0; i < 4; ++i)
          frame[4 + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * (3 - i))) & 0xFF);
      }
      if (pick(16) == 0)
        frame[pick(frame.size())] = static_cast<char>(pick(256)); // damage anywhere
      body += frame;
    }
    if (pick(2) == 0)
      body += std::string(pick(3000), '\0');
    if (pick(8) == 0)
      body += std::string(1 + pick(12), 'T');
    static const unsigned char flagsOf[] = {0, 0, 0, 0x80, 0x40, 0x10};
    const unsigned char flags = flagsOf[pick(6)];
    std::size_t declared = body.size();
    if (pick(10) == 0)
      declared += pick(2) == 0 ? pick(20) : static_cast<std::size_t>(-static_cast<long>(pick(std::min<std::size_t>(declared, 20))));
    const std::string tag = RawTag(version, flags, declared, body);
    WriteFile(path, Mp3Bytes(tag, std::nullopt, pick(2) == 0 ? 0 : 300));
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const bool more : {false, true}) {
      const auto [file, whole] = FileAndBytes(path, bytes, more);
      ASSERT_EQ(AllOf(file), AllOf(whole)) << "round " << round << (more ? ", all fields" : "");
    }
    ReadOnlyFile file;
    file.Open(path);
    ReadId3v2Bytes(file, file.Size(), read);
    if (read.Size() + 100 < std::min(tag.size(), bytes.size()))
      ++shortened;
  }
  // Most tags are sound enough to be read without their pictures.
  EXPECT_GT(shortened, 500);
}

TEST(Id3v2Reader, FilesShorterThanAHeader)
{
  TempDir dir;
  for (std::string bytes : {std::string(), std::string("ID3"), std::string("ID3\x04\0\0\0\0\0", 9)}) {
    WriteFile(dir / "s.mp3", bytes);
    ReadOnlyFile file;
    file.Open(dir / "s.mp3");
    Id3v2Texts texts;
    texts.Title = "stale";
    ReadId3v2FromFile(file, file.Size(), ListEncoding::Utf8, texts);
    EXPECT_EQ(texts.MajorVersion, 0);
    EXPECT_EQ(texts.Title, "");
  }
}

// TagLib is handed only the frames the texts may come from, as they are in
// the tag: what the other frames hold, and where the listed ones are, change
// nothing.
TEST(Id3v2Reader, FramesThatGiveNoTextChangeNothing)
{
  V2Spec spec;
  spec.Version = 3;
  spec.Encoding = FrameText::Utf16;
  spec.Title = "ÿÿ Штиль ÿ";
  spec.Artist = "Ария";
  spec.Album = "Химера";
  spec.Year = "2001";
  spec.Comments = {{"iTunNORM", " 0000044E"}, {"", "ÿ the comment"}, {"", "a second one"}};
  spec.PictureBytes = 300 * 1024;
  const std::vector<std::string> texts = {"ÿÿ Штиль ÿ", "Ария", "Химера", "2001", "ÿ the comment"};
  const std::string tag = Id3v2Tag(spec);
  ASSERT_EQ(Fields(Read(tag)), texts);

  // Before them: a private frame, a chapter holding a title of its own, a
  // user text; the tag's picture and padding after them.
  std::string picture(4000, '\xFF');
  const std::string before = RawFrame(3, "PRIV", std::string("owner\0", 6) + picture) +
                             RawFrame(3, "CHAP", std::string("c\0", 2) + std::string(16, '\0') +
                                                     RawFrame(3, "TIT2", std::string("\0Inner", 6))) +
                             RawFrame(3, "TXXX", std::string("\0name\0value", 11));
  const std::string body = before + tag.substr(Id3v2HeaderSize);
  const std::string bigger = RawTag(3, 0, body.size(), body);
  EXPECT_EQ(Fields(Read(bigger)), texts);

  // Unsynchronised: the frames' bytes are resynchronised before they count.
  ASSERT_TRUE(NeedsUnsynchronisation(bigger));
  EXPECT_EQ(Fields(Read(Unsynchronised(bigger))), texts);
  EXPECT_EQ(Fields(Read(Unsynchronised(bigger), ListEncoding::Cp1251)),
            (std::vector<std::string>{"?? \xD8\xF2\xE8\xEB\xFC ?", "\xC0\xF0\xE8\xFF", "\xD5\xE8\xEC\xE5\xF0\xE0",
                                      "2001", "? the comment"}));

  // With an extended header and a footer (2.4).
  spec.Version = 4;
  const std::string tag24 = Id3v2Tag(spec);
  const std::string extended = Synchsafe(6) + std::string("\x01\0", 2);
  std::string body24 = extended + RawFrame(4, "PRIV", std::string("owner\0", 6) + picture) +
                       tag24.substr(Id3v2HeaderSize);
  const std::string footed = RawTag(4, 0x50, body24.size(), body24) + "3DI\x04\0\x50" + Synchsafe(body24.size());
  EXPECT_EQ(Fields(Read(footed)), texts);
}

// What TagLib reads past a listed frame's end is as in the whole tag.
TEST(Id3v2Reader, WhatAFrameReadsPastItsEndStays)
{
  // iTunes writes 2.4 frame sizes as plain integers. TagLib takes a size as
  // plain when a frame's ID follows it and none follows the synchsafe one:
  // here the picture's after the comment, the last listed frame.
  const std::string text(300, 'c');
  std::string comment = RawFrame(4, "COMM", std::string("\0eng\0", 5) + text);
  const std::size_t size = comment.size() - 10;
  comment.replace(4, 4, std::string{'\0', '\0', static_cast<char>(size >> 8), static_cast<char>(size)});
  ASSERT_NE(comment.substr(4, 4), Synchsafe(size));
  const std::string frames = RawFrame(4, "TIT2", std::string("\0Title", 6)) + comment +
                             RawFrame(4, "APIC", std::string("\0image/png\0\x03\0", 14) + std::string(600, 'p'));
  Id3v2Texts t = Read(Tag24(frames));
  EXPECT_EQ(t.Title, "Title");
  EXPECT_EQ(t.Comment, text);

  // A data length indicator that takes a title's field over the next
  // frame's ID: the title ends with that ID.
  std::string title = RawFrame(4, "TIT2", Synchsafe(10) + std::string("\0Title", 6));
  title[9] = '\x01';
  t = Read(Tag24(title + RawFrame(4, "TXXX", std::string("\0n\0v", 4)) + RawFrame(4, "TALB", std::string("\0Album", 6))));
  EXPECT_EQ(t.Title, "TitleTXXX");
  EXPECT_EQ(t.Album, "Album");
}

} // namespace
} // namespace melvanta::test

namespace melvanta::test {
namespace {

std::string Utf8Of(const TagLib::String& text) { return text.to8Bit(true); }

// The first frame `id` as TagLib's public interface has it.
std::string TagLibFrameText(const TagLib::ID3v2::Tag& tag, const char* id)
{
  const TagLib::ID3v2::FrameList& frames = tag.frameList(id);
  return frames.isEmpty() ? std::string() : Utf8Of(frames.front()->toString());
}

// A 2.2 frame whose size runs past the end of the tag is read from the
// bytes the tag holds: the half of a UTF-16 character there is dropped
// (TagLib and mutagen stop the tag before such a frame).
TEST(Id3v2Reader, Version22FrameCutByTheTagsEnd)
{
  const std::string frame("TT2\0\0\x0B\x01\xFF\xFE" "A\0B", 12); // declares 11 bytes, holds 6
  EXPECT_EQ(Read(Tag22(frame) + std::string(16, '\0')).Title, "A");
}

// Sound tags of every version and text encoding, several values a frame,
// comments with and without a description and genre references: what we
// read is what TagLib reads through its front door, on any TagLib.
TEST(Id3v2Reader, TheSameTextsAsTagLibOnSoundTags)
{
  // UTF-16 with the byte-order mark of either order.
  const auto utf16 = [](const std::u16string& text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
      const char high = static_cast<char>(u >> 8);
      const char low = static_cast<char>(u & 0xFF);
      out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
  };
  const std::string z(1, '\0');
  const std::string zz(2, '\0');
  struct Case {
    int Version;
    std::string Frames;
  };
  const auto text = [](int version, const char* id, const std::string& body) { return RawFrame(version, id, body); };
  const Case cases[] = {
      {3, text(3, "TIT2", z + "Caf\xE9") + text(3, "TPE1", "\x01" + utf16(u"Ария", true)) +
              text(3, "TALB", "\x01" + utf16(u"Химера 𝄞", false)) + text(3, "TYER", z + "1999") +
              text(3, "COMM", z + "eng" + "iTunNORM" + z + " 0000") + text(3, "COMM", z + "eng" + z + "Hello") +
              text(3, "TCON", z + "(13)Rock") + text(3, "TRCK", z + "3/12") + text(3, "TPOS", z + "1/2") +
              text(3, "TPE2", "\x01" + utf16(u"Various", true) + zz) + text(3, "TCOM", z + "Bach" + z) +
              text(3, "APIC", z + "image/png" + z + "\x03" + z + "PNG")},
      {4, text(4, "TIT2", "\x03" + std::string("One") + z + "Two" + z) + text(4, "TPE1", "\x03Ария") +
              text(4, "TALB", "\x02" + utf16(u"Album", false).substr(2)) + text(4, "TDRC", "\x03" "2001-05-06") +
              text(4, "COMM", "\x03" "eng" "note" + z + "first") + text(4, "COMM", "\x01" "eng" + utf16(u"", true) +
              zz + utf16(u"second", true)) + text(4, "TCON", "\x03" "13" + z + "Pop") +
              text(4, "TRCK", "\x03" "07") + text(4, "TPE2", "\x01" + utf16(u"A", true) + zz + utf16(u"B", false))},
      {4, text(4, "TCON", "\x03(17)(13)") + text(4, "TIT2", "\x01" + utf16(u"Ёж", false) + zz + utf16(u"и", true)) +
              text(4, "COMM", "\x03" "eng" + z + "only")},
      {2, text(2, "TT2", z + "Old") + text(2, "TP1", "\x01" + utf16(u"Кино", true)) + text(2, "TAL", z + "Album") +
              text(2, "TYE", z + "1988") + text(2, "COM", z + "eng" + z + "comment") + text(2, "TCO", z + "(17)") +
              text(2, "TRK", z + "5/9") + text(2, "TPA", z + "2") + text(2, "TP2", z + "Group") +
              text(2, "TCM", z + "Tsoi") + std::string(16, '\0')},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    const std::string tag = RawTag(c.Version, 0, c.Frames.size(), c.Frames);
    Id3v2Texts ours;
    ours.WantMore = true;
    ReadId3v2FromBytes(tag, ListEncoding::Utf8, ours);

    const std::string path = dir / "file.mp3";
    WriteFile(path, Mp3Bytes(tag, std::nullopt, 2000));
    TagLib::MPEG::File file(path.c_str(), false);
    const TagLib::ID3v2::Tag* theirs = file.ID3v2Tag();
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(ours.Title.empty() || ours.Comment.empty() || ours.Genre.empty());
    // The frames' own texts: TagLib 2's title() and the like join several
    // values with " / ", its frames with " " as TagLib 1.13 does (and we do).
    EXPECT_EQ(ours.Title, TagLibFrameText(*theirs, "TIT2"));
    EXPECT_EQ(ours.Artist, TagLibFrameText(*theirs, "TPE1"));
    EXPECT_EQ(ours.Album, TagLibFrameText(*theirs, "TALB"));
    EXPECT_EQ(ours.Year, TagLibFrameText(*theirs, "TDRC").substr(0, 4));
    EXPECT_EQ(ours.Comment, Utf8Of(theirs->comment()));
    EXPECT_EQ(ours.AlbumArtist, TagLibFrameText(*theirs, "TPE2"));
    EXPECT_EQ(ours.Composer, TagLibFrameText(*theirs, "TCOM"));
    EXPECT_EQ(ours.Track, TagLibFrameText(*theirs, "TRCK"));
    EXPECT_EQ(ours.Disc, TagLibFrameText(*theirs, "TPOS"));
    const TagLib::ID3v2::FrameList& genres = theirs->frameList("TCON");
    ASSERT_FALSE(genres.isEmpty());
    const auto* genre = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(genres.front());
    ASSERT_NE(genre, nullptr);
    EXPECT_EQ(ours.Genre, ResolveGenre(Utf8Of(genre->fieldList().front())));
    EXPECT_EQ(ours.Picture, !theirs->frameList("APIC").isEmpty());
  }
}

} // namespace
} // namespace melvanta::test
