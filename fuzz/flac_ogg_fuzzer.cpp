// The FLAC reader or the Ogg reader (MELVANTA_FUZZ_OGG) over any bytes of a
// file: our own walk over metadata blocks or pages, and our own Vorbis
// comment. What is checked is that the reading ends within the caps, and
// that what comes out keeps the list's promises: UTF-8 texts without zero
// characters, a year of at most four characters, a codec the container
// holds, no tag but the ones it can carry, a bitrate no larger than the
// file's bytes allow over its length, a damage text of the known kinds.
// Every 16th input is also written to a file and read from there, which
// must give the same.
//
// Input: the file's bytes. Seeds: the fixtures (tests/fixtures/audio and
// streams), and copies cut short or with lying sizes.
#include "fuzz/fuzz_file.h"
#include "formats/read_audio.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace melvanta;

#ifdef MELVANTA_FUZZ_OGG
constexpr AudioKind Kind = AudioKind::Ogg;
constexpr const char* Name = "ogg_fuzzer";
constexpr const char* FileName = "f.ogg";
#else
constexpr AudioKind Kind = AudioKind::Flac;
constexpr const char* Name = "flac_fuzzer";
constexpr const char* FileName = "f.flac";
#endif

void Fail(const char* what, const std::string& detail = {})
{
  std::fprintf(stderr, "%s: %s\n%s\n", Name, what, detail.c_str());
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
  return a.Format == b.Format && a.LengthMillis == b.LengthMillis && a.LengthExact == b.LengthExact &&
         a.Bitrate == b.Bitrate && a.SampleRate == b.SampleRate && a.Channels == b.Channels && a.Damage == b.Damage &&
         a.Title == b.Title && a.Artist == b.Artist && a.Album == b.Album && a.Year == b.Year &&
         a.Comment == b.Comment && a.AlbumArtist == b.AlbumArtist && a.Genre == b.Genre && a.Composer == b.Composer &&
         a.Track == b.Track && a.TrackTotal == b.TrackTotal && a.Disc == b.Disc && a.DiscTotal == b.DiscTotal &&
         a.Cover == b.Cover && a.TagCount == b.TagCount;
}

FieldSet AllFields()
{
  FieldSet set;
  for (std::size_t i = 0; i < FieldCount; ++i)
    set.Add(static_cast<Field>(i));
  return set;
}

bool KnownFormat(std::string_view format)
{
  if (Kind == AudioKind::Flac)
    return format == "flac";
  return format.empty() || format == "vorbis" || format == "opus" || format == "speex" || format == "flac";
}

bool KnownTag(std::string_view tag)
{
  // A FLAC file may carry ID3 tags before and after its stream.
  return tag == "Vorbis" || (Kind == AudioKind::Flac && (tag.substr(0, 4) == "ID3v"));
}

bool KnownDamage(const std::string& damage)
{
  return damage.empty() || damage == "no audio stream" || damage == "tag damaged" ||
         damage == "truncated: the end of the stream missing" ||
         (damage.starts_with("truncated: ") && damage.ends_with("% of the audio missing"));
}

const std::string& FilePath() { return fuzz::FuzzFilePath(Kind == AudioKind::Ogg ? "melvanta-ogg" : "melvanta-flac", FileName); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static std::uint64_t inputs = 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, Kind, AllFields(), info);
  if (!KnownFormat(info.Format))
    Fail("a format that the container does not hold", std::string(info.Format));
  for (std::size_t i = 0; i < info.TagCount; ++i)
    if (!KnownTag(info.TagNames[i]))
      Fail("a tag that the container does not hold", std::string(info.TagNames[i]));
  if (!KnownDamage(info.Damage))
    Fail("a damage text of no known kind", info.Damage);
  for (const std::string* text : {&info.Title, &info.Artist, &info.Album, &info.Year, &info.Comment,
                                  &info.AlbumArtist, &info.Genre, &info.Composer})
    CheckText(*text);
  std::size_t characters = 0;
  for (char c : info.Year)
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 4)
    Fail("a year of more than four characters", info.Year);
  // The length is rounded to whole milliseconds.
  if (info.Bitrate > 0 && info.LengthMillis > 0 &&
      info.Bitrate > static_cast<double>(size) * 8 / (static_cast<double>(info.LengthMillis) - 0.5) + 1 &&
      info.Damage.empty())
    Fail("a bitrate past the file's bytes over its length", std::to_string(info.Bitrate));

  if (++inputs % 16 == 1) {
    const std::string& path = FilePath();
    fuzz::WriteFuzzFile(path, bytes);
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo fromFile;
    if (!ReadAudioTags(file, Kind, AllFields(), fromFile, nullptr) || !Same(info, fromFile))
      Fail("the file gives other values than its bytes");
  }
  return 0;
}
