#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// The ID3 chunk of a WAV (little-endian chunk sizes) or AIFF (big-endian)
/// file, read as an MP3 file's tag is and then masked, so that TagLib,
/// which would read it without the caps, sees zeros there.
void ReadId3Chunk(AudioStream& stream, bool bigEndian, AudioInfo& info);

/// A WAV file: its ID3 chunk, its INFO list through TagLib and, with
/// `properties`, the format chunk's numbers.
void ReadWav(AudioStream& stream, bool properties, AudioInfo& info);

} // namespace melvanta
