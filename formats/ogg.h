#pragma once

#include "list/audio_info.h"

namespace melvanta {

class AudioStream;

/// An Ogg file's first Vorbis, Opus, Speex or FLAC stream, found by its
/// serial number among the streams the file starts (a video stream before
/// it is passed over): the comment, a cover's presence and, with
/// `properties`, the stream's numbers, its length from its last page, and
/// the damage its pages show. An Ogg file of no such stream gives
/// "no audio stream"; bytes that are no Ogg page give nothing.
void ReadOgg(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info);

} // namespace melvanta
