#pragma once

// What the readers of files that are not MP3 promise of any bytes, for
// their fuzz targets: texts in UTF-8 without zero characters, a year of at
// most four characters, a format and tags of the kinds the reader knows,
// and the same values from the bytes in memory as from a file of them.

#include "fuzz/fuzz_file.h"
#include "formats/read_audio.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace melvanta::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {})
{
  std::fprintf(stderr, "fuzzer: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline FieldSet AllFields()
{
  FieldSet set;
  for (std::size_t i = 0; i < FieldCount; ++i)
    set.Add(static_cast<Field>(i));
  return set;
}

inline bool SameInfo(const AudioInfo& a, const AudioInfo& b)
{
  return a.Format == b.Format && a.LengthMillis == b.LengthMillis && a.Bitrate == b.Bitrate &&
         a.SampleRate == b.SampleRate && a.Channels == b.Channels && a.Damage == b.Damage && a.Title == b.Title &&
         a.Artist == b.Artist && a.Album == b.Album && a.Year == b.Year && a.Comment == b.Comment &&
         a.AlbumArtist == b.AlbumArtist && a.Genre == b.Genre && a.Composer == b.Composer && a.Track == b.Track &&
         a.TrackTotal == b.TrackTotal && a.Disc == b.Disc && a.DiscTotal == b.DiscTotal && a.Cover == b.Cover &&
         a.TagCount == b.TagCount;
}

/// Reads `bytes` as `kind` and checks the promises; every 16th input is
/// also read from the file at `path`.
inline void CheckKind(std::string_view bytes, AudioKind kind, std::string_view format,
                      std::initializer_list<std::string_view> tags, const std::string& path)
{
  static unsigned long inputs = 0;
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, kind, AllFields(), info);
  if (!info.Format.empty() && info.Format != format)
    Fail("a format the kind does not hold", info.Format);
  for (std::size_t i = 0; i < info.TagCount; ++i) {
    bool known = false;
    for (std::string_view tag : tags)
      known = known || info.TagNames[i] == tag;
    if (!known)
      Fail("a tag the kind does not hold", info.TagNames[i]);
  }
  for (const std::string* text : {&info.Title, &info.Artist, &info.Album, &info.Year, &info.Comment,
                                  &info.AlbumArtist, &info.Genre, &info.Composer, &info.Damage}) {
    if (text->find('\0') != std::string::npos)
      Fail("a zero character in a text");
    if (!IsUtf8(*text))
      Fail("a text that is not UTF-8", *text);
  }
  std::size_t characters = 0;
  for (char c : info.Year)
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 4)
    Fail("a year of more than four characters", info.Year);
  if (++inputs % 16 == 1) {
    WriteFuzzFile(path, bytes);
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo fromFile;
    if (!ReadAudioTags(file, kind, AllFields(), fromFile, nullptr) || !SameInfo(info, fromFile))
      Fail("the file gives other values than its bytes");
  }
}

} // namespace melvanta::fuzz
