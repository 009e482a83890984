#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// An Ogg file of Vorbis, Opus, Speex or FLAC, by its first stream's codec:
/// the comment, a cover's presence and, with `properties`, the stream's
/// numbers. Nothing, not even the format, for another codec.
void ReadOgg(AudioStream& stream, bool properties, AudioInfo& info);

} // namespace melvanta
