// The ID3v2 reader: the header check, TagLib's reading of every version and
// text encoding through the byte stream, the field rules, the conversions
// to the list's encoding, damaged tags, and how much of a file is read.
#include "list/id3v2.h"
#include "list/id3v2_taglib.h"
#include "runtime/read_only_file.h"
#include "runtime/text_encoding.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace melvanta::test {
namespace {

Id3v2Texts Read(const std::string& bytes, ListEncoding encoding = ListEncoding::Utf8)
{
  Id3v2Texts texts;
  ReadId3v2FromBytes(bytes, encoding, texts);
  return texts;
}

std::vector<std::string> Fields(const Id3v2Texts& t) { return {t.Title, t.Artist, t.Album, t.Year, t.Comment}; }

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

TEST(Id3v2Reader, FrameNamesTheSameOnEveryRead)
{
  // Frames are given their 2.4 names once per ID and version; a tag read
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

// The count of bytes the process has read through read(2) and pread(2),
// and how many bytes reading it took itself (counted by the next reading).
struct ReadCount {
  long long Value = -1;
  long long Own = 0;
};

ReadCount BytesRead()
{
  ReadCount count;
  int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return count;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  count.Own = static_cast<long long>(text.size());
  std::istringstream in(text);
  std::string key;
  long long value;
  while (in >> key >> value)
    if (key == "rchar:")
      count.Value = value;
  return count;
}

long long ReadSince(const ReadCount& before) { return BytesRead().Value - before.Value - before.Own; }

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
  ReadId3v2WithTagLib(file, file.Size(), ListEncoding::Utf8, texts);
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
  ReadId3v2WithTagLib(big, big.Size(), ListEncoding::Utf8, texts);
  read = ReadSince(before);
  EXPECT_EQ(texts.Title, "Big");
  EXPECT_EQ(read, static_cast<long long>(Id3v2HeaderSize + Id3v2BodyLimit));

  // No tag: the 10 bytes of the header place are all that is read.
  std::string plainPath = dir / "plain.mp3";
  WriteFile(plainPath, Mp3Bytes(std::nullopt, Trailer("x"), 100000));
  ReadOnlyFile plain;
  plain.Open(plainPath);
  before = BytesRead();
  ReadId3v2WithTagLib(plain, plain.Size(), ListEncoding::Utf8, texts);
  EXPECT_EQ(ReadSince(before), 10);
  EXPECT_EQ(texts.MajorVersion, 0);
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
    ReadId3v2WithTagLib(file, file.Size(), ListEncoding::Utf8, texts);
    EXPECT_EQ(texts.MajorVersion, 0);
    EXPECT_EQ(texts.Title, "");
  }
}

} // namespace
} // namespace melvanta::test
