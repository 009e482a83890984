#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// An ASF (WMA) file through TagLib: the codec, its attributes' texts, a
/// picture's presence and, with `properties`, the stream's numbers.
void ReadAsf(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info);

} // namespace melvanta
