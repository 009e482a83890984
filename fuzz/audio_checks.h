#pragma once

// What the fuzz targets of one container's reader check in every row it
// gives: the list's promises (UTF-8 texts without zero characters, a year
// of at most four characters, the container's own codecs and tag), and
// that every 16th input read from a file gives what its bytes gave.

#include "formats/read_audio.h"
#include "fuzz/fuzz_file.h"
#include "runtime/cp1251.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace melvanta::fuzz {

[[noreturn]] inline void Fail(const char* fuzzer, const char* what, const std::string& detail = {})
{
  std::fprintf(stderr, "%s: %s\n%s\n", fuzzer, what, detail.c_str());
  std::abort();
}

inline FieldSet AllFields()
{
  FieldSet set;
  for (std::size_t i = 0; i < FieldCount; ++i)
    set.Add(static_cast<Field>(i));
  return set;
}

inline bool Same(const AudioInfo& a, const AudioInfo& b)
{
  return a.Format == b.Format && a.LengthMillis == b.LengthMillis && a.Bitrate == b.Bitrate &&
         a.SampleRate == b.SampleRate && a.Channels == b.Channels && a.Title == b.Title && a.Artist == b.Artist &&
         a.Album == b.Album && a.Year == b.Year && a.Comment == b.Comment && a.AlbumArtist == b.AlbumArtist &&
         a.Genre == b.Genre && a.Composer == b.Composer && a.Track == b.Track && a.TrackTotal == b.TrackTotal &&
         a.Disc == b.Disc && a.DiscTotal == b.DiscTotal && a.Cover == b.Cover && a.TagCount == b.TagCount &&
         a.Damage == b.Damage;
}

/// Reads `bytes` as a file of `kind` and checks the row; `codecs` are the
/// formats the container holds ("" among them), `tags` the names of the
/// tags it may carry, each once at most.
inline AudioInfo ReadAndCheck(const char* fuzzer, std::string_view bytes, AudioKind kind,
                              std::initializer_list<std::string_view> codecs,
                              std::initializer_list<std::string_view> tags)
{
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, kind, AllFields(), info);
  if (std::find(codecs.begin(), codecs.end(), info.Format) == codecs.end())
    Fail(fuzzer, "a format that the container does not hold", std::string(info.Format));
  for (std::size_t i = 0; i < info.TagCount; ++i) {
    if (std::find(tags.begin(), tags.end(), info.TagNames[i]) == tags.end())
      Fail(fuzzer, "a tag that the container does not hold", std::string(info.TagNames[i]));
    for (std::size_t j = 0; j < i; ++j)
      if (info.TagNames[j] == info.TagNames[i])
        Fail(fuzzer, "a tag named twice", std::string(info.TagNames[i]));
  }
  for (const std::string* text : {&info.Title, &info.Artist, &info.Album, &info.Year, &info.Comment,
                                  &info.AlbumArtist, &info.Genre, &info.Composer, &info.Damage}) {
    if (text->find('\0') != std::string::npos)
      Fail(fuzzer, "a zero character in a text");
    if (!IsUtf8(*text))
      Fail(fuzzer, "a text that is not UTF-8", *text);
  }
  std::size_t characters = 0;
  for (char c : info.Year)
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 4)
    Fail(fuzzer, "a year of more than four characters", info.Year);

  static std::uint64_t inputs = 0;
  if (++inputs % 16 == 1) {
    const std::string& path = FuzzFilePath(fuzzer, "input");
    WriteFuzzFile(path, bytes);
    ReadOnlyFile file;
    file.Open(path);
    AudioInfo fromFile;
    if (!ReadAudioTags(file, kind, AllFields(), fromFile, nullptr) || !Same(info, fromFile))
      Fail(fuzzer, "the file gives other values than its bytes");
  }
  return info;
}

} // namespace melvanta::fuzz
