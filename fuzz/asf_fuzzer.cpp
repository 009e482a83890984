// The ASF reader (our walk of the header's objects over the capped stream)
// over any bytes of a file. What is checked is that the reading ends
// within the caps, and that what comes out keeps the list's promises:
// UTF-8 texts without zero characters, a year of at most four characters,
// an ASF codec or none, the ASF tag or none, a bitrate no larger than the
// file's bytes over its length allow. Every 16th input is also written to
// a file and read from there, which must give the same.
//
// Input: the file's bytes. Seeds: the fixture's WMA file, one whose stream
// lists 671 MB/s, one cut inside its data object.
#include "fuzz/fuzz_file.h"
#include "formats/read_audio.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using namespace melvanta;

void Fail(const char* what, const std::string& detail = {})
{
  std::fprintf(stderr, "asf_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void CheckText(const std::string& text)
{
  if (text.find('\0') != std::string::npos)
    Fail("a zero character in a text");
  if (!IsUtf8(text))
    Fail("a text that is not UTF-8", text);
}

bool Same(const AudioInfo& a, const AudioInfo& b)
{
  return a.Format == b.Format && a.LengthMillis == b.LengthMillis && a.Bitrate == b.Bitrate &&
         a.SampleRate == b.SampleRate && a.Channels == b.Channels && a.Title == b.Title && a.Artist == b.Artist &&
         a.Album == b.Album && a.Year == b.Year && a.Comment == b.Comment && a.AlbumArtist == b.AlbumArtist &&
         a.Genre == b.Genre && a.Composer == b.Composer && a.Track == b.Track && a.TrackTotal == b.TrackTotal &&
         a.Disc == b.Disc && a.DiscTotal == b.DiscTotal && a.Cover == b.Cover && a.TagCount == b.TagCount &&
         a.Damage == b.Damage;
}

FieldSet AllFields()
{
  FieldSet set;
  for (std::size_t i = 0; i < FieldCount; ++i)
    set.Add(static_cast<Field>(i));
  return set;
}

const std::string& FilePath() { return fuzz::FuzzFilePath("melvanta-asf", "f.wma"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static std::uint64_t inputs = 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, AudioKind::Asf, AllFields(), info);
  static const std::string_view codecs[] = {"", "wma", "wmapro", "wmalossless", "asf"};
  if (std::find(std::begin(codecs), std::end(codecs), info.Format) == std::end(codecs))
    Fail("a format that ASF does not hold", std::string(info.Format));
  if (info.TagCount > 1 || (info.TagCount == 1 && info.TagNames[0] != "ASF"))
    Fail("a tag that ASF does not hold");
  for (const std::string* text : {&info.Title, &info.Artist, &info.Album, &info.Year, &info.Comment,
                                  &info.AlbumArtist, &info.Genre, &info.Composer})
    CheckText(*text);
  std::size_t characters = 0;
  for (char c : info.Year)
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 4)
    Fail("a year of more than four characters", info.Year);
  if (info.LengthMillis > 0 && info.Bitrate > 0 &&
      static_cast<std::int64_t>(info.Bitrate) > (static_cast<std::int64_t>(size) * 8 + info.LengthMillis - 1) / info.LengthMillis)
    Fail("a bitrate past what the file holds", std::to_string(info.Bitrate));

  if (++inputs % 16 == 1) {
    const std::string& path = FilePath();
    fuzz::WriteFuzzFile(path, {reinterpret_cast<const char*>(data), size});
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo fromFile;
    if (!ReadAudioTags(file, AudioKind::Asf, AllFields(), fromFile, nullptr) || !Same(info, fromFile))
      Fail("the file gives other values than its bytes");
  }
  return 0;
}
