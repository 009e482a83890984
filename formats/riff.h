#pragma once

#include "list/audio_info.h"

#include <cstdint>
#include <string>

namespace melvanta {

class AudioStream;

/// A chunk of a RIFF (WAV) or IFF (AIFF) file as the walk found it.
struct RiffChunk {
  char Name[4] = {};
  std::int64_t Offset = 0; ///< of its data
  /// Its size field, -1 when the file ends inside it.
  std::int64_t Declared = -1;
  /// The bytes of its data the file holds (the declared size, or fewer
  /// where the file ends first).
  std::int64_t Size = 0;
  /// 1 when a pad byte follows data of an odd size.
  int Padding = 0;
  bool Is(const char (&name)[5]) const;
};

/// The chunks of a WAV (little-endian sizes) or AIFF (big-endian) file
/// from `start` on, up to a cap: a chunk whose name is not four printable
/// characters ends the walk; one that runs past the end of the file is
/// the last, its size held to the file.
class ChunkWalker {
public:
  ChunkWalker(AudioStream& stream, bool bigEndian, std::int64_t start = 12);
  bool Next(RiffChunk& chunk);
  /// The chunk given last runs to the end of the file (a size the writer
  /// could not know), and nothing follows it.
  void ToEnd(RiffChunk& chunk);

private:
  AudioStream& stream_;
  bool bigEndian_;
  std::int64_t offset_;
  unsigned count_ = 0;
  bool done_ = false;
};

/// "truncated: N% of the audio missing" when `present` bytes (or samples)
/// are fewer than the `expected` ones by half a percent or more; nothing
/// otherwise.
void NoteTruncated(std::int64_t expected, std::int64_t present, AudioInfo& info);

/// A text of a RIFF INFO list or an APE tag: UTF-8 as it is (up to its
/// first zero), any other bytes read as ISO-8859-1, or in the code page
/// guessed for them when `options` say so.
std::string TagText(std::string_view bytes, AudioReadOptions options);

/// The ID3v2 tag of an ID3 chunk (its data's `offset` and `size`).
void ReadId3Chunk(AudioStream& stream, std::int64_t offset, std::int64_t size, AudioReadOptions options,
                  AudioInfo& info);

/// A WAV file: its ID3 chunk, then its INFO list, and with `properties`
/// the format chunk's numbers and the data chunk's size.
void ReadWav(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info);

} // namespace melvanta
