#pragma once

#include "list/audio_info.h"

#include <cstdint>
#include <string_view>

namespace melvanta {

class ReadOnlyFile;

/// The stream of an MP3 file from its first frame: the format, sample rate,
/// channels, and the length and average bitrate, exact from a Xing/Info or
/// VBRI header, else estimated from the first frame's bitrate and the
/// audio's size (LengthExact false). `bytes` are the file's bytes from
/// `audioStart` (the end of an ID3v2 tag, or 0); the audio runs to
/// `audioEnd` (before an ID3v1 trailer). Leaves `info` as it is where the
/// bytes hold no frame. Never reads past `bytes`.
void ParseMpegStream(std::string_view bytes, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info);

/// Reads the bytes ParseMpegStream needs from `file` (a few KiB from
/// `audioStart`, never the whole file) and parses them.
void ReadMpegStream(ReadOnlyFile& file, std::int64_t audioStart, std::int64_t audioEnd, AudioInfo& info);

} // namespace melvanta
