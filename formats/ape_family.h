#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// Monkey's Audio, WavPack, Musepack and TTA (past any ID3v2 tag before the
/// stream): the APE tag where the format keeps one, and with `properties`
/// the stream's numbers, the length from the samples.
void ReadApeFile(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info);
void ReadWavPack(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info);
void ReadMusepack(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info);
void ReadTta(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info);

} // namespace melvanta
