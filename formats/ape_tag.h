#pragma once

#include "list/audio_info.h"

#include <cstdint>

namespace melvanta {

class AudioStream;

/// Where an APE tag lies in the stream, its header included; Start -1 when
/// there is none.
struct ApeTagPlace {
  std::int64_t Start = -1;
  std::int64_t End = -1;
  /// The footer's item count, 4 bytes at this offset.
  std::int64_t CountAt = -1;
};

/// The APEv1 or APEv2 tag at the end of the stream, before an ID3v1
/// trailer if there is one: its texts through the common names (title,
/// artist, album, year or date, comment, album artist, genre, composer,
/// track, disc and their totals), a cover when an item is named
/// "Cover Art ...". Its items and the bytes of the texts kept are counted
/// as they are read: a tag past the caps ends there, what came before it
/// kept. Texts that are not UTF-8 are read as RIFF INFO texts are
/// (TagText).
ApeTagPlace ReadApeTag(AudioStream& stream, AudioReadOptions options, AudioInfo& info);

/// An MP3 file's APE tag, for the catalogue under --tags=best (the MPEG
/// headers and the ID3 tags have readers of their own).
void ReadMp3ApeTag(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info);

} // namespace melvanta
