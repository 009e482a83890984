#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// An MP4 file: the listed ilst items, a cover's presence and, with
/// `properties`, the first sound track's numbers and codec.
void ReadMp4(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info);

} // namespace melvanta
