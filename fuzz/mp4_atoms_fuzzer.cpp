// The MP4 reader (our atom walk over the capped stream) over any bytes of
// a file. What is checked is that the reading ends within the caps, and
// that what comes out keeps the list's promises: UTF-8 texts without zero
// characters, a year of at most four characters, an MP4 codec or none, the
// MP4 tag or none.
// Every 16th input is also written to a file and read from there, which
// must give the same.
//
// Input: the file's bytes. Seeds: the fixtures' AAC (moov first) and ALAC
// (moov last) files, and damaged ones: atoms nested past the depth cap, a
// moov of a 64-bit size past the file, an ilst item of 1 GiB, an ilst item
// of its header alone.
#include "fuzz/fuzz_file.h"
#include "formats/read_audio.h"
#include "formats/id3v2_taglib.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace melvanta;

void Fail(const char* what, const std::string& detail = {})
{
  std::fprintf(stderr, "mp4_atoms_fuzzer: %s\n%s\n", what, detail.c_str());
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
         a.Disc == b.Disc && a.DiscTotal == b.DiscTotal && a.Cover == b.Cover && a.TagCount == b.TagCount;
}

FieldSet AllFields()
{
  FieldSet set;
  for (std::size_t i = 0; i < FieldCount; ++i)
    set.Add(static_cast<Field>(i));
  return set;
}

const std::string& FilePath() { return fuzz::FuzzFilePath("melvanta-mp4", "f.m4a"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static std::uint64_t inputs = 0;
  static const bool quiet = (QuietTagLib(), true);
  static_cast<void>(quiet);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, AudioKind::Mp4, AllFields(), info);
  static const std::string_view codecs[] = {"", "aac", "alac", "ac3", "eac3", "flac", "opus"};
  if (std::find(std::begin(codecs), std::end(codecs), info.Format) == std::end(codecs))
    Fail("a format that MP4 does not hold", std::string(info.Format));
  if (info.TagCount > 1 || (info.TagCount == 1 && info.TagNames[0] != "MP4"))
    Fail("a tag that MP4 does not hold");
  for (const std::string* text : {&info.Title, &info.Artist, &info.Album, &info.Year, &info.Comment,
                                  &info.AlbumArtist, &info.Genre, &info.Composer})
    CheckText(*text);
  std::size_t characters = 0;
  for (char c : info.Year)
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 4)
    Fail("a year of more than four characters", info.Year);

  if (++inputs % 16 == 1) {
    const std::string& path = FilePath();
    fuzz::WriteFuzzFile(path, {reinterpret_cast<const char*>(data), size});
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo fromFile;
    if (!ReadAudioTags(file, AudioKind::Mp4, AllFields(), fromFile, nullptr) || !Same(info, fromFile))
      Fail("the file gives other values than its bytes");
  }
  return 0;
}
