#pragma once

#include "list/audio_info.h"
#include "runtime/byte_order.h"

#include <cstdint>
#include <cstring>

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

/// The size of an APE tag's footer, which ends the tag.
inline constexpr std::int64_t ApeFooterSize = 32;

/// Where the APE tag of `footer` (its ApeFooterSize bytes, which end at
/// `end`) starts, its header included; -1 when they are no APE footer or
/// give a size the file cannot hold.
inline std::int64_t ApeTagStart(const unsigned char* footer, std::int64_t end)
{
  if (std::memcmp(footer, "APETAGEX", 8) != 0)
    return -1;
  // The size counts the items and the footer; a header before them is
  // said by a flag.
  const std::int64_t size = LittleEndian32(footer + 12);
  const std::uint32_t flags = LittleEndian32(footer + 20);
  if (size < ApeFooterSize || size > end)
    return -1;
  const std::int64_t items = end - size;
  return (flags & 0x80000000u) != 0 && items >= ApeFooterSize ? items - ApeFooterSize : items;
}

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
