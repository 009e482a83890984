#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// An AIFF or AIFF-C file: its ID3 chunk and, with `properties`, the
/// common chunk's numbers and the sound data chunk's size.
void ReadAiff(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info);

} // namespace melvanta
