// The ID3v2 reader over any start of a file, and the records made of what it
// reads. The reader may recover anything or nothing from a damaged tag; what is
// checked is that the reading ends, and that what comes out keeps the
// list's promises: no tag without a valid header, texts without zero
// characters, valid UTF-8 in the UTF-8 list, a year of at most four
// characters, and records that strict CSV and JSON readers take back to the
// same texts. Every 16th input is also written to a file and read from
// there, which must give the same texts.
//
// With the further frames asked, the five texts are the same, and so are
// the promises for the further texts; the genre names no number.
//
// Input: flags (bit 0: Windows-1251 texts; bit 1: the further frames
// asked too; bit 2: the code page of texts declared ISO-8859-1 guessed),
// then the start of the file.
// Seeds past the reader's caps (zlib-bomb: a title inflating to 256 MiB;
// chapters-nested, lyrics-no-delimiter, text-values) are made as the cap
// cases of tests/formats/id3v2_test.cpp make them.
#include "fuzz/fuzz_file.h"
#include "formats/id3v2_header.h"
#include "formats/id3v2.h"
#include "list/record_writer.h"
#include "runtime/read_only_file.h"
#include "runtime/text_encoding.h"
#include "tests/support/format_parsers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace melvanta;

void Fail(const char* what, const std::string& detail = {})
{
  std::fprintf(stderr, "id3v2_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

std::size_t Characters(const std::string& text, ListEncoding encoding)
{
  if (encoding == ListEncoding::Cp1251)
    return text.size();
  std::size_t count = 0;
  for (char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void CheckText(const std::string& text, ListEncoding encoding)
{
  if (text.find('\0') != std::string::npos)
    Fail("a zero character in a text");
  if (encoding == ListEncoding::Utf8 && !IsUtf8(text))
    Fail("a text that is not UTF-8");
}

void CheckRecords(const Id3v2Texts& t)
{
  FieldRow r;
  r.SetNumber(Field::N, 1);
  r.SetText(Field::Name, "n.mp3");
  r.SetText(Field::Path, "/p/n.mp3");
  r.SetText(Field::Title, t.Title);
  r.SetText(Field::Artist, t.Artist);
  r.SetText(Field::Album, t.Album);
  r.SetText(Field::Year, t.Year);
  r.SetText(Field::Comment, t.Comment);
  r.SetTags();
  std::string csv;
  AppendCsvFields(csv, r, DefaultColumns, false);
  auto rows = test::ParseCsv(csv);
  if (!rows || rows->size() != 1 || rows->at(0).size() != 8 || rows->at(0)[3] != t.Title ||
      rows->at(0)[4] != t.Artist || rows->at(0)[5] != t.Album || rows->at(0)[6] != t.Year ||
      rows->at(0)[7] != t.Comment)
    Fail("the CSV record does not read back", csv);
  std::string json;
  AppendJsonFields(json, r, DefaultRecordFields);
  auto lines = test::ParseJsonLines(json);
  if (!lines || lines->size() != 1)
    Fail("the JSON record is not valid JSON Lines", json);
  const test::JsonValue& object = lines->at(0);
  auto same = [&](const char* key, const std::string& text) {
    const test::JsonValue* value = object.Find(key);
    return value != nullptr && (text.empty() ? value->kind == test::JsonValue::Null : value->text == text);
  };
  if (!same("title", t.Title) || !same("artist", t.Artist) || !same("album", t.Album) || !same("year", t.Year) ||
      !same("comment", t.Comment))
    Fail("the JSON record does not read back", json);
}

bool SameTexts(const Id3v2Texts& a, const Id3v2Texts& b)
{
  return a.MajorVersion == b.MajorVersion && a.Title == b.Title && a.Artist == b.Artist && a.Album == b.Album &&
         a.Year == b.Year && a.Comment == b.Comment;
}

const std::string& FilePath() { return fuzz::FuzzFilePath("melvanta-id3v2", "f.mp3"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static std::uint64_t inputs = 0;
  const unsigned flags = size > 0 ? data[0] : 0;
  const ListEncoding encoding = (flags & 1) != 0 ? ListEncoding::Cp1251 : ListEncoding::Utf8;
  if (size > 0)
    ++data, --size;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const bool guess = (flags & 4) != 0;
  Id3v2Texts texts;
  texts.GuessLatin1 = guess;
  ReadId3v2FromBytes(bytes, encoding, texts);
  const bool header = ReadId3v2Header(bytes.data(), bytes.size()).has_value();
  if (header != (texts.MajorVersion != 0))
    Fail("a tag found without a header, or a header without the tag");
  if (texts.MajorVersion != 0 && (texts.MajorVersion < 2 || texts.MajorVersion > 4))
    Fail("a version that is not 2, 3 or 4");
  if (!header && !(texts.Title.empty() && texts.Artist.empty() && texts.Album.empty() && texts.Year.empty() &&
                   texts.Comment.empty()))
    Fail("texts without a tag");
  for (const std::string* text : {&texts.Title, &texts.Artist, &texts.Album, &texts.Year, &texts.Comment})
    CheckText(*text, encoding);
  if (Characters(texts.Year, encoding) > 4)
    Fail("a year of more than four characters", texts.Year);
  if (encoding == ListEncoding::Utf8)
    CheckRecords(texts);
  if (!texts.AlbumArtist.empty() || !texts.Genre.empty() || !texts.Composer.empty() || !texts.Track.empty() ||
      !texts.Disc.empty() || texts.Picture)
    Fail("further texts not asked for");

  if ((flags & 2) != 0) {
    Id3v2Texts more;
    more.WantMore = true;
    more.GuessLatin1 = guess;
    ReadId3v2FromBytes(bytes, encoding, more);
    if (!SameTexts(texts, more))
      Fail("asking for the further frames changes the five texts");
    for (const std::string* text : {&more.AlbumArtist, &more.Genre, &more.Composer, &more.Track, &more.Disc})
      CheckText(*text, encoding);
    if (!header && (more.Picture || !more.Genre.empty()))
      Fail("further texts without a tag");
  }

  if (++inputs % 16 == 1) {
    const std::string& path = FilePath();
    fuzz::WriteFuzzFile(path, {reinterpret_cast<const char*>(data), size});
    ReadOnlyFile file;
    file.Open(path);
    Id3v2Texts fromFile;
    fromFile.GuessLatin1 = guess;
    ReadId3v2FromFile(file, file.Size(), encoding, fromFile);
    if (!SameTexts(texts, fromFile))
      Fail("the file gives other texts than its bytes");
    // Read from the file, a tag's pictures are left unread: the further
    // texts and the picture's presence are those of its bytes too.
    Id3v2Texts more;
    more.WantMore = true;
    more.GuessLatin1 = guess;
    ReadId3v2FromBytes(bytes, encoding, more);
    Id3v2Texts moreFromFile;
    moreFromFile.WantMore = true;
    moreFromFile.GuessLatin1 = guess;
    file.Seek(0);
    ReadId3v2FromFile(file, file.Size(), encoding, moreFromFile);
    if (!SameTexts(more, moreFromFile) || more.AlbumArtist != moreFromFile.AlbumArtist ||
        more.Genre != moreFromFile.Genre || more.Composer != moreFromFile.Composer ||
        more.Track != moreFromFile.Track || more.Disc != moreFromFile.Disc || more.Picture != moreFromFile.Picture)
      Fail("the file gives other further texts than its bytes");
  }
  return 0;
}
