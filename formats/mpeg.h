#pragma once

#include "list/audio_info.h"

#include <cstdint>
#include <string_view>

namespace melvanta {

class ReadOnlyFile;

/// The stream of an MP3 file from its first frame: the format ("mp3" for
/// layer III, "mp2" and "mp1" for layers II and I of MPEG 1, 2 and 2.5),
/// sample rate, channels, and the length and average bitrate, exact from a
/// Xing/Info or VBRI header, else estimated from the first frame's bitrate
/// and the audio's size (LengthExact false). The first frame is the first
/// header whose next frame's header, where the bytes reach it, is of the
/// same stream. A frame or byte count that no stream of that header could
/// have is not taken, nor an average bitrate outside its bitrates. `bytes`
/// are the file's bytes from `audioStart` (the end of an ID3v2 tag, or 0;
/// further ID3v2 tags right after it are passed over); the audio runs to
/// `audioEnd` (before an ID3v1 trailer). Leaves `info` as
/// it is where the bytes hold no frame. Never reads past `bytes`.
void ParseMpegStream(std::string_view bytes, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info);

/// Reads the bytes ParseMpegStream needs from `file` and parses them: 8 KiB
/// from `audioStart`, and windows further on while no frame is found, up to
/// 64 KiB past it. Several threads may read at once.
void ReadMpegStream(ReadOnlyFile& file, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info);

} // namespace melvanta
