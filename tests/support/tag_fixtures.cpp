#include "tests/support/tag_fixtures.h"

#include "tests/support/test_support.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

#include <stdexcept>

namespace melvanta::test {

namespace {

TagLib::String::Type TagLibType(FrameText type)
{
  switch (type) {
  case FrameText::Latin1: return TagLib::String::Latin1;
  case FrameText::Utf16: return TagLib::String::UTF16;
  case FrameText::Utf16BE: return TagLib::String::UTF16BE;
  case FrameText::Utf8: return TagLib::String::UTF8;
  }
  // Reached only by a value outside the enumeration.
  return TagLib::String::Latin1;
}

TagLib::String Text(const std::string& utf8) { return TagLib::String(utf8, TagLib::String::UTF8); }

// Keeps the low `bytes` bytes of the value, highest first; higher bits are dropped.
std::string BigEndian(std::size_t value, int bytes)
{
  std::string out;
  for (int i = bytes - 1; i >= 0; --i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A 2.2 frame has a three-letter id and a three-byte size, with no flags.
std::string Frame22(const std::string& id, const std::string& body) { return id + BigEndian(body.size(), 3) + body; }

} // namespace

std::string Synchsafe(std::size_t size)
{
  // Four bytes of seven bits hold 28 bits, so the largest size is 268435455.
  if (size >= (1u << 28))
    throw std::invalid_argument("too large for a synchsafe size");
  std::string out;
  // Each byte keeps its top bit clear: 200 is 1 * 128 + 72 and becomes 00 00 01 48.
  for (int shift = 21; shift >= 0; shift -= 7)
    out += static_cast<char>((size >> shift) & 0x7F);
  return out;
}

std::string Id3v2Tag(const V2Spec& spec)
{
  TagLib::ID3v2::Tag tag;
  const TagLib::String::Type type = TagLibType(spec.Encoding);
  // A missing text adds no frame, but a present empty one still does.
  auto addText = [&](const char* id, const std::optional<std::string>& text) {
    if (!text)
      return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, type);
    frame->setText(Text(*text));
    // The tag takes ownership of the frame, so nothing here deletes it; the same holds for the
    // comment and picture frames below.
    tag.addFrame(frame);
  };
  addText("TIT2", spec.Title);
  addText("TPE1", spec.Artist);
  addText("TALB", spec.Album);
  addText("TDRC", spec.Year);
  for (const CommentSpec& c : spec.Comments) {
    auto* frame = new TagLib::ID3v2::CommentsFrame(type);
    frame->setLanguage("eng");
    frame->setDescription(Text(c.Description));
    frame->setText(Text(c.Text));
    tag.addFrame(frame);
  }
  if (spec.PictureBytes > 0) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/jpeg");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    TagLib::ByteVector picture(static_cast<unsigned int>(spec.PictureBytes), '\x5A');
    // FF D8 opens a JPEG. As D8 is below E0, this pair is not one that unsynchronisation changes.
    picture[0] = '\xFF';
    picture[1] = '\xD8';
    frame->setPicture(picture);
    tag.addFrame(frame);
  }
  TagLib::ByteVector bytes = tag.render(spec.Version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
  // The length is needed because the rendered tag contains zero bytes.
  return std::string(bytes.data(), bytes.size());
}

std::string Id3v22Tag(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, const std::string& comment)
{
  std::string frames;
  auto text = [&](const char* id, const std::string& value) {
    // The leading zero is the encoding byte, and Frame22 counts it in the size.
    if (!value.empty())
      frames += Frame22(id, std::string(1, '\0') + value);
  };
  text("TT2", title);
  text("TP1", artist);
  text("TAL", album);
  text("TYE", year);
  // The body is the encoding byte, the language, an empty description ended by a zero, then the
  // text.
  if (!comment.empty())
    frames += Frame22("COM", std::string(1, '\0') + "eng" + std::string(1, '\0') + comment);
  // Added before the size is taken, so the header's size covers the padding too.
  frames += std::string(32, '\0'); // padding
  return RawTag(2, 0, frames.size(), frames);
}

bool NeedsUnsynchronisation(const std::string& tag)
{
  // Starts after the ten-byte tag header, which unsynchronisation leaves alone.
  for (std::size_t i = 10; i < tag.size(); ++i) {
    if (static_cast<unsigned char>(tag[i]) != 0xFF)
      continue;
    if (i + 1 == tag.size() || static_cast<unsigned char>(tag[i + 1]) >= 0xE0 || tag[i + 1] == '\0')
      return true;
  }
  return false;
}

std::string Unsynchronised(const std::string& tag)
{
  std::string body;
  for (std::size_t i = 10; i < tag.size(); ++i) {
    body += tag[i];
    if (static_cast<unsigned char>(tag[i]) != 0xFF)
      continue;
    // This must stay the same test as in NeedsUnsynchronisation, or the two would disagree on
    // which tags change. FF E0 becomes FF 00 E0, FF 00 becomes FF 00 00, and FF 41 stays as it is.
    if (i + 1 == tag.size() || static_cast<unsigned char>(tag[i + 1]) >= 0xE0 || tag[i + 1] == '\0')
      body += '\0';
  }
  std::string out = tag.substr(0, 10) + body;
  // The top bit of the flags byte tells a reader to undo the inserted zeros.
  out[5] = static_cast<char>(static_cast<unsigned char>(out[5]) | 0x80);
  // The body has grown by the inserted zeros, so the size is written anew.
  return out.replace(6, 4, Synchsafe(body.size()));
}

std::string RawFrame(int version, const std::string& id, const std::string& body)
{
  if (version == 2)
    return Frame22(id, body);
  // Only 2.4 uses synchsafe frame sizes. From 128 up the two forms differ: 200 is 00 00 01 48 in
  // 2.4 and 00 00 00 C8 in 2.3.
  std::string size = version == 4 ? Synchsafe(body.size()) : BigEndian(body.size(), 4);
  return id + size + std::string(2, '\0') + body;
}

std::string RawTag(int version, unsigned char flags, std::size_t size, const std::string& body)
{
  // The zero after the version is the revision byte. The size comes from the caller and is not
  // checked against the body, so a tag can declare a length other than its own.
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) + Synchsafe(size) + body;
}

std::string Mp3Bytes(const std::optional<std::string>& v2, const std::optional<std::string>& v1,
                     std::size_t audioBytes)
{
  std::string bytes = v2.value_or(std::string());
  // Without a 0xFF byte the filler cannot look like an MPEG frame sync.
  bytes += std::string(audioBytes, '\x55');
  if (v1)
    bytes += *v1;
  return bytes;
}

std::string UntaggedStream(std::string_view extension)
{
  const std::string audio(400, '\x55');
  if (extension == "flac") {
    // STREAMINFO, the last block: 4096-sample blocks, 8000 Hz, mono, 16
    // bits, 2000 samples.
    const char info[34] = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0x01, static_cast<char>(0xF4), 0x00, static_cast<char>(0xF0),
                           0, 0, 0x07, static_cast<char>(0xD0)};
    return std::string("fLaC\x80\0\0\x22", 8) + std::string(info, sizeof info) + audio;
  }
  if (extension == "tta") // TTA1: PCM, mono, 16 bits, 8000 Hz, 2000 samples, a CRC TagLib does not check
    return std::string("TTA1\1\0\1\0\x10\0\x40\x1F\0\0\xD0\x07\0\0\0\0\0\0", 22) + audio;
  // The magic alone: what is read here is the tags around the stream.
  if (extension == "ape")
    return "MAC " + audio;
  if (extension == "wv")
    return "wvpk" + audio;
  if (extension == "mpc")
    return "MPCK" + audio;
  if (extension == "mp3")
    return audio;
  throw std::invalid_argument("no stream of that kind");
}

std::string WithId3Chunk(std::string_view extension, const std::string& tag)
{
  auto le32 = [](std::size_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  };
  auto be32 = [](std::size_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const std::string padded = tag.size() % 2 == 0 ? tag : tag + '\0';
  const std::string samples(200, '\0');
  if (extension == "wav") {
    // PCM, mono, 8000 Hz, 16 bits.
    const std::string fmt = std::string("fmt \x10\0\0\0\1\0\1\0\x40\x1F\0\0\x80\x3E\0\0\2\0\x10\0", 24);
    const std::string body = "WAVE" + fmt + "data" + le32(samples.size()) + samples + "id3 " + le32(tag.size()) + padded;
    return "RIFF" + le32(body.size()) + body;
  }
  if (extension == "aiff") {
    // Mono, 100 frames of 16 bits, 8000 Hz as an 80-bit float.
    const std::string comm = std::string("COMM\0\0\0\x12\0\1\0\0\0\x64\0\x10\x40\x0B\xFA\0\0\0\0\0\0\0", 26);
    const std::string ssnd = "SSND" + be32(samples.size() + 8) + std::string(8, '\0') + samples;
    const std::string body = "AIFF" + comm + ssnd + "ID3 " + be32(tag.size()) + padded;
    return "FORM" + be32(body.size()) + body;
  }
  throw std::invalid_argument("no ID3 chunk in that kind");
}

std::vector<TaggedFile> TaggedCollection()
{
  std::vector<TaggedFile> files;
  // Five empty texts stand for a tag that is absent.
  const std::vector<std::string> none(5);
  // Each list of texts runs title, artist, album, year, comment. An empty listed path means the
  // name is listed as created.
  auto add = [&](std::string path, std::string listedPath, std::string bytes, std::vector<std::string> v1,
                 std::vector<std::string> v2, std::vector<std::string> best, std::vector<std::string> tagsV1,
                 std::vector<std::string> tagsV2, std::vector<std::string> tagsBest) {
    TaggedFile f;
    f.Path = path;
    f.ListedPath = listedPath.empty() ? path : listedPath;
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is the name.
    f.ListedName = f.ListedPath.substr(f.ListedPath.rfind('/') + 1);
    f.V1 = std::move(v1);
    f.V2 = std::move(v2);
    f.Best = std::move(best);
    f.TagsV1 = std::move(tagsV1);
    f.TagsV2 = std::move(tagsV2);
    f.TagsBest = std::move(tagsBest);
    f.Bytes = std::move(bytes);
    files.push_back(std::move(f));
  };

  {
    V2Spec s;
    s.Version = 3;
    s.Encoding = FrameText::Utf16;
    s.Title = "Штиль";
    s.Artist = "Ария";
    s.Album = "Химера";
    s.Year = "2001";
    s.Comments = {{"", "Рок"}};
    std::vector<std::string> v2 = {"Штиль", "Ария", "Химера", "2001", "Рок"};
    add("v23 utf16.mp3", "", Mp3Bytes(Id3v2Tag(s), std::nullopt), none, v2, v2, {}, {"ID3v2.3"}, {"ID3v2.3"});
  }
  {
    V2Spec s;
    s.Title = "Звезда по имени Солнце — Zürich 日本 \xF0\x9F\x8E\xB5"; // longer than 30 characters
    s.Artist = "Кино";
    // The tag holds a full date, but the expected text is the year alone.
    s.Year = "1989-06-21";
    // The described comment comes first on purpose: the expected text is that of the second, whose
    // description is empty.
    s.Comments = {{"iTunNORM", " 0000044E"}, {"", "Группа крови"}};
    std::vector<std::string> v2 = {*s.Title, "Кино", "", "1989", "Группа крови"};
    add("v24 utf8.mp3", "", Mp3Bytes(Id3v2Tag(s), std::nullopt), none, v2, v2, {}, {"ID3v2.4"}, {"ID3v2.4"});
  }
  {
    std::vector<std::string> v2 = {"Old Song", "Old Band", "Old Album", "1977", "from 2.2"};
    add("v22.mp3", "", Mp3Bytes(Id3v22Tag("Old Song", "Old Band", "Old Album", "1977", "from 2.2"), std::nullopt),
        none, v2, v2, {}, {"ID3v2.2"}, {"ID3v2.2"});
  }
  {
    V2Spec s;
    s.Title = "V2 Title";
    s.Year = "2005";
    std::vector<std::string> v1 = {"V1 Title", "V1 Artist", "V1 Album", "1999", "V1 comment"};
    // Best takes each text from ID3v2 and falls back to ID3v1 where that is empty: the title and
    // year are from V2, the artist, album and comment from V1.
    add("both differing.mp3", "",
        Mp3Bytes(Id3v2Tag(s), Trailer("V1 Title", "V1 Artist", "V1 Album", "1999", "V1 comment")), v1,
        {"V2 Title", "", "", "2005", ""}, {"V2 Title", "V1 Artist", "V1 Album", "2005", "V1 comment"}, {"ID3v1"},
        {"ID3v2.4"}, {"ID3v2.4", "ID3v1"});
  }
  {
    std::vector<std::string> v1 = {"Песня", "Группа", "Album", "2010", "коммент"};
    // Only the trailer's Cyrillic goes through Cp; the expected texts stay in UTF-8.
    add("v1 only.mp3", "",
        Mp3Bytes(std::nullopt, Trailer(Cp("Песня"), Cp("Группа"), "Album", "2010", Cp("коммент"))), v1, none, v1,
        {"ID3v1"}, {}, {"ID3v1"});
  }
  add("no tag.mp3", "", Mp3Bytes(std::nullopt, std::nullopt), none, none, none, {}, {}, {});
  {
    V2Spec s;
    s.Version = 3;
    s.Encoding = FrameText::Utf16;
    // In UTF-16 ÿ (U+00FF) contains a 0xFF byte, as does the byte order mark, so unsynchronising
    // really changes this tag.
    s.Title = "ÿ Unsync ÿ";
    s.Artist = "Ария";
    std::vector<std::string> v2 = {"ÿ Unsync ÿ", "Ария", "", "", ""};
    add("unsync.mp3", "", Mp3Bytes(Unsynchronised(Id3v2Tag(s)), std::nullopt), none, v2, v2, {}, {"ID3v2.3"},
        {"ID3v2.3"});
  }
  {
    // A valid title, then a frame that claims more than the tag holds, then
    // bytes that are no frame; the file's audio follows the declared size.
    std::string body = RawFrame(3, "TIT2", std::string("\0Kept", 5)) + std::string("TPE1\x7F\xFF\xFF\xFF\0\0", 10) +
                       std::string(40, '\xA5');
    std::vector<std::string> v1 = {"Trailer", "", "", "", ""};
    // The tag declares its true 65 bytes: 15 for the title frame, 10 for the false header, 40 of
    // noise. Best keeps the title Kept over the trailer's, yet both tags count as read.
    add("damaged.mp3", "", Mp3Bytes(RawTag(3, 0, body.size(), body), Trailer("Trailer")), v1,
        {"Kept", "", "", "", ""}, {"Kept", "", "", "", ""}, {"ID3v1"}, {"ID3v2.3"}, {"ID3v2.3", "ID3v1"});
  }
  {
    V2Spec s;
    s.Title = "Say \"hi\", then go";
    s.Comments = {{"", "line one\r\nline, two"}};
    std::vector<std::string> v2 = {*s.Title, "", "", "", "line one\r\nline, two"};
    add("a, \"quoted\".mp3", "", Mp3Bytes(Id3v2Tag(s), std::nullopt), none, v2, v2, {}, {"ID3v2.4"}, {"ID3v2.4"});
  }
  {
    // A legacy name in a legacy folder: "Песня" in "Ария", in Windows-1251.
    std::vector<std::string> v1 = {"Legacy", "", "", "", ""};
    // The file is created under the raw Windows-1251 bytes, while the list is expected to show the
    // UTF-8 form.
    add("\xC0\xF0\xE8\xFF/\xCF\xE5\xF1\xED\xFF.mp3", "Ария/Песня.mp3", Mp3Bytes(std::nullopt, Trailer("Legacy")), v1,
        none, v1, {"ID3v1"}, {}, {"ID3v1"});
  }
  {
    V2Spec s;
    s.Title = "Вложенная";
    std::vector<std::string> v2 = {"Вложенная", "", "", "", ""};
    add("Папка/Глубже/inner.mp3", "", Mp3Bytes(Id3v2Tag(s), std::nullopt), none, v2, v2, {}, {"ID3v2.4"},
        {"ID3v2.4"});
  }
  return files;
}

void WriteTaggedCollection(const std::string& folder, const std::vector<TaggedFile>& files)
{
  // Uses the path as created, not the listed one, so legacy names reach the disk unchanged.
  for (const TaggedFile& f : files)
    WriteFile(folder + "/" + f.Path, f.Bytes);
}

} // namespace melvanta::test
