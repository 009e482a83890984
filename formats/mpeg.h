#pragma once

#include "list/audio_info.h"

#include <cstdint>
#include <string_view>

namespace melvanta {

class ReadOnlyFile;

/// The stream of an MP3 file from its first frame: the format ("mp3" for
/// layer III, "mp2" and "mp1" for layers II and I of MPEG 1, 2 and 2.5),
/// sample rate, channels, and the length and average bitrate: exact from a
/// Xing/Info or VBRI header, else estimated (LengthExact false) from the
/// frames in a window at the first frame, at a quarter, half and three
/// quarters of the audio and at its end: as the first frame's bitrate says
/// when theirs are all the same, else `vbr`, with windows between the
/// neighbours that differ most, and the length the sum over the audio's
/// bytes of the time a byte lasts in the window nearest to it (none in a
/// window that holds no frame). The first frame
/// is the first header whose next frame's header, where the bytes reach
/// it, is of the same stream. A frame or byte count that no stream of that
/// header could have is not taken, nor an average bitrate outside its
/// bitrates. `Damage` says "truncated: N% of the audio missing" when the
/// counts are of more audio than the file holds (the length is then what
/// it holds), and "no audio stream" when the audio, searched to its end,
/// has no frame. `bytes` are the file's bytes from `audioStart` (the end of
/// an ID3v2 tag, or 0; further ID3v2 tags right after it are passed over);
/// the audio runs to `audioEnd` (before an ID3v1 trailer). Leaves `info`
/// as it is where the bytes hold no frame, but for `Damage`. Never reads
/// past `bytes`.
void ParseMpegStream(std::string_view bytes, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info);

/// Reads the bytes ParseMpegStream needs from `file` and parses them: 8 KiB
/// from `audioStart`, and windows further on while no frame is found, up to
/// 64 KiB past it; without a Xing or VBRI header, four windows of 4 KiB
/// further on, eight when their bitrates differ. Several threads may read at
/// once.
void ReadMpegStream(ReadOnlyFile& file, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info);

} // namespace melvanta
