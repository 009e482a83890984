#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// A FLAC stream (past any ID3v2 tag before it): its Vorbis comment, a
/// picture's presence and, with `properties`, STREAMINFO's numbers.
void ReadFlac(AudioStream& stream, bool properties, AudioInfo& info);

} // namespace melvanta
