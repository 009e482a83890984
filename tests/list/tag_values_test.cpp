// The rules that turn tag texts into fields, and the same tag bytes in
// every kind of file that can carry them: the same fields out, whatever the
// extension, through the real readers and the row.
#include "formats/id3v2.h"
#include "formats/read_audio.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "list/tag_values.h"
#include "runtime/cp1251.h"
#include "tests/support/fake_host.h"
#include "tests/support/files.h"
#include "tests/support/tag_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace melvanta::test {
namespace {

TEST(TagValues, NumbersAreTheirLeadingDigits)
{
  // TagLib's track() takes the leading digits too; mutagen gives the text.
  const struct {
    const char* Text;
    std::int32_t Number, Total;
  } cases[] = {
    {"3", 3, -1},
    {"3/12", 3, 12},
    {"03/012", 3, 12},
    {"3/12a", 3, 12},         // a tagger's junk after the total
    {" 3 / 12 ", 3, 12},      // blanks around
    {"3a", 3, -1},
    {"3/", 3, -1},
    {"/12", -1, 12},          // a total alone
    {"", -1, -1},
    {"a3", -1, -1},           // no leading digit
    {"-3", -1, -1},           // no sign
    {"123456789", 123456789, -1},
    {"1234567890", -1, -1},   // more than nine digits is no number
    {"1/2/3", 1, 2},          // the first slash parts them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const NumberPair pair = SplitNumber(c.Text);
    EXPECT_EQ(pair.Number, c.Number);
    EXPECT_EQ(pair.Total, c.Total);
  }
}

TEST(TagValues, Id3v1TextsAreReadInTheChosenCharset)
{
  const struct {
    const char* Name;
    ListEncoding Encoding;
    V1Charset Charset;
    std::string Bytes, Expected;
  } cases[] = {
    {"cp1251 list, cp1251 bytes: as they stand", ListEncoding::Cp1251, V1Charset::Cp1251, "\xD8\xF2 ", "\xD8\xF2 "},
    {"UTF-8 list, cp1251 bytes", ListEncoding::Utf8, V1Charset::Cp1251, "\xD8\xF2 ", "Шт "},
    {"UTF-8 list, Latin-1 bytes", ListEncoding::Utf8, V1Charset::Latin1, "Caf\xE9 ", "Café "},
    {"cp1251 list, Latin-1 bytes: '?' for what it lacks", ListEncoding::Cp1251, V1Charset::Latin1, "\xE9\xA9",
     "?\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string out;
    AppendV1Text(out, c.Bytes, c.Encoding, c.Charset);
    EXPECT_EQ(out, c.Expected);
  }
}

// The fields a row takes from its tags, without the file's name and path,
// so that files of every kind with the same tags give the same row.
const std::vector<Field> TagFieldsAsked = {Field::Title,     Field::Artist,    Field::Album,       Field::Year,
                                           Field::Comment,   Field::Track,     Field::TrackTotal,  Field::Disc,
                                           Field::DiscTotal, Field::Genre,     Field::AlbumArtist, Field::Composer,
                                           Field::Cover,     Field::Tags};

// An ID3v2.4 tag: UTF-8 texts, TRCK "3/12a", a numeric genre, a picture;
// no artist, album, year or comment, which the trailer gives.
std::string V2Tag()
{
  using namespace std::string_literals;
  const std::string frames = RawFrame(4, "TIT2", "\3Штиль"s) + RawFrame(4, "TRCK", "\0003/12a"s) +
                             RawFrame(4, "TPOS", "\0001/2"s) + RawFrame(4, "TCON", "\000(17)"s) +
                             RawFrame(4, "TPE2", "\3Various"s) + RawFrame(4, "TCOM", "\3Kipelov"s) +
                             RawFrame(4, "APIC", "\0image/png\0\3\0PNG"s);
  return RawTag(4, 0, frames.size(), frames);
}

// An ID3v1.1 trailer in Latin-1, its texts padded with blanks as some
// taggers pad them: track 5, genre 8 (Jazz).
std::string V1Trailer()
{
  return Track11(Trailer("Other title", "Caf\xE9                          ", "Himera", "2001", "c1", 8), 5);
}

class SameTagsEveryKind : public ::testing::Test {
protected:
  void SetUp() override
  {
    QuietTagLib();
    host.Choices.TagParser = &ReadId3v2FromBytes;
    host.Choices.AudioReader = &ReadAudioTags;
    host.Choices.Types = {"mp3", "flac", "ape", "wv", "mpc", "tta", "wav", "aiff"};
    host.Choices.Fields = TagFieldsAsked;
    host.Choices.Encoding = ListEncoding::Utf8;
    ChooseTextFormat();
  }

  // The list of `folder` (`music` when null): its header, then one row
  // per file, each the same.
  void ExpectRows(const std::string& row, std::size_t count, const TempDir* folder = nullptr)
  {
    const std::string name = ListFileName(out / "list", host.Choices.Records);
    CreateList(out / "list", (folder != nullptr ? *folder : music).Path(), host.Choices);
    const std::string list = ReadFile(name);
    const std::size_t headerEnd = list.find("\r\n") + 2;
    std::string rows;
    for (std::size_t i = 0; i < count; ++i)
      rows += row + "\r\n";
    EXPECT_EQ(list.substr(headerEnd), rows);
  }

  FakeHost host;
  TempDir out;
  TempDir music;
};

TEST_F(SameTagsEveryKind, Id3v2AndId3v1)
{
  host.Choices.Tags = TagChoice::Best;
  host.Choices.TrailerCharset = V1Charset::Latin1;
  WriteFile(music / "a.mp3", Mp3Bytes(V2Tag(), V1Trailer()));
  for (const char* kind : Id3AroundKinds)
    WriteFile(music / (std::string("a.") + kind), V2Tag() + UntaggedStream(kind) + V1Trailer());
  // The tag's texts first, field by field, then the trailer's, read as
  // --v1-charset says and padded as it stands: the same in every kind.
  ExpectRows("Штиль|Café                          |Himera|2001|c1|3|12|1|2|Rock|Various|Kipelov|да|ID3v2.4, ID3v1",
             1 + std::size(Id3AroundKinds));
}

TEST_F(SameTagsEveryKind, Id3v2Alone)
{
  host.Choices.Tags = TagChoice::Best;
  WriteFile(music / "a.mp3", Mp3Bytes(V2Tag(), std::nullopt));
  for (const char* kind : Id3AroundKinds)
    WriteFile(music / (std::string("a.") + kind), V2Tag() + UntaggedStream(kind));
  // WAV and AIFF carry it in a chunk.
  WriteFile(music / "a.wav", WithId3Chunk("wav", V2Tag()));
  WriteFile(music / "a.aiff", WithId3Chunk("aiff", V2Tag()));
  ExpectRows("Штиль|||||3|12|1|2|Rock|Various|Kipelov|да|ID3v2.4", 3 + std::size(Id3AroundKinds));
}

TEST_F(SameTagsEveryKind, Id3v1Alone)
{
  const struct {
    const char* Name;
    V1Charset Charset;
    const char* Artist;
  } charsets[] = {
    {"latin1", V1Charset::Latin1, "Café                          "},
    {"cp1251", V1Charset::Cp1251, "Cafй                          "},
  };
  WriteFile(music / "a.mp3", Mp3Bytes(std::nullopt, V1Trailer()));
  for (const char* kind : Id3AroundKinds)
    WriteFile(music / (std::string("a.") + kind), UntaggedStream(kind) + V1Trailer());
  host.Choices.Fields.erase(std::find(host.Choices.Fields.begin(), host.Choices.Fields.end(), Field::Cover));
  for (const auto& c : charsets) {
    SCOPED_TRACE(c.Name);
    host.Choices.Tags = TagChoice::V1;
    host.Choices.TrailerCharset = c.Charset;
    // The ID3v1.1 track and the genre byte. (Under --tags=v1 an MP3's
    // cover is not looked for, so it is not asked.)
    ExpectRows(std::string("Other title|") + c.Artist + "|Himera|2001|c1|5||||Jazz|||ID3v1",
               1 + std::size(Id3AroundKinds));
  }
}

std::string Le32(std::size_t v)
{
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// The title and artist of the charset cases: Windows-1251 bytes, as old
// Russian taggers wrote them into texts declared ISO-8859-1, and Latin-1.
const std::string Cp1251Title = "\xC0\xF0\xE8\xFF"; // "Ария"
const std::string Latin1Artist = "Bj\xF6rk";

// An APEv2 tag (header and footer) of those two texts.
std::string EightBitApeTag()
{
  const std::string items = Le32(Cp1251Title.size()) + Le32(0) + std::string("Title\0", 6) + Cp1251Title +
                            Le32(Latin1Artist.size()) + Le32(0) + std::string("Artist\0", 7) + Latin1Artist;
  auto part = [&](std::uint32_t flags) {
    return "APETAGEX" + Le32(2000) + Le32(items.size() + 32) + Le32(2) + Le32(flags) + std::string(8, '\0');
  };
  return part(0xA0000000u) + items + part(0x80000000u);
}

// A WAV file whose INFO list holds those two texts.
std::string EightBitInfoWav()
{
  const std::string info = "INFO" + std::string("INAM") + Le32(Cp1251Title.size()) + Cp1251Title + "IART" +
                           Le32(Latin1Artist.size() + 1) + Latin1Artist + std::string(2, '\0');
  const std::string fmt = std::string("fmt \x10\0\0\0\1\0\1\0\x40\x1F\0\0\x80\x3E\0\0\2\0\x10\0", 24);
  const std::string body = "WAVE" + fmt + "LIST" + Le32(info.size()) + info + "data" + Le32(200) + std::string(200, '\0');
  return "RIFF" + Le32(body.size()) + body;
}

// Every 8-bit text of every kind, ID3v2 frames declared ISO-8859-1 (in an
// MP3, before another stream, in a WAV or AIFF chunk), APE items and INFO
// texts that are not UTF-8: read in the code page guessed for each text
// under --v1-charset=auto, as ISO-8859-1 under the others.
TEST_F(SameTagsEveryKind, EightBitTextsFollowTheCharsetChoice)
{
  host.Choices.Tags = TagChoice::Best;
  host.Choices.Fields = {Field::Title, Field::Artist, Field::Tags};
  const std::string frames = RawFrame(3, "TIT2", std::string(1, '\0') + Cp1251Title) +
                             RawFrame(3, "TPE1", std::string(1, '\0') + Latin1Artist);
  const std::string v2 = RawTag(3, 0, frames.size(), frames);
  TempDir id3, ape, info;
  WriteFile(id3 / "a.mp3", Mp3Bytes(v2, std::nullopt));
  for (const char* kind : Id3AroundKinds)
    WriteFile(id3 / (std::string("a.") + kind), v2 + UntaggedStream(kind));
  WriteFile(id3 / "a.wav", WithId3Chunk("wav", v2));
  WriteFile(id3 / "a.aiff", WithId3Chunk("aiff", v2));
  const char* apeKinds[] = {"mp3", "ape", "wv", "mpc"};
  for (const char* kind : apeKinds)
    WriteFile(ape / (std::string("a.") + kind), UntaggedStream(kind) + EightBitApeTag());
  WriteFile(info / "a.wav", EightBitInfoWav());

  const struct {
    const char* Name;
    V1Charset Charset;
    const char* Title;
  } charsets[] = {
    {"auto", V1Charset::Auto, "Ария"},
    {"latin1", V1Charset::Latin1, "Àðèÿ"},
    {"cp1251 (the default): ID3v1 only", V1Charset::Cp1251, "Àðèÿ"},
  };
  for (const auto& c : charsets) {
    SCOPED_TRACE(c.Name);
    host.Choices.TrailerCharset = c.Charset;
    const std::string texts = std::string(c.Title) + "|Björk|";
    ExpectRows(texts + "ID3v2.3", 3 + std::size(Id3AroundKinds), &id3);
    ExpectRows(texts + "APE", std::size(apeKinds), &ape);
    ExpectRows(texts + "RIFF INFO", 1, &info);
  }
}

} // namespace
} // namespace melvanta::test
