#pragma once

#include "list/audio_info.h"

#include <cstdint>
#include <string_view>

namespace melvanta {

class AudioStream;

// ID3 tags that other containers carry: an ID3v2 tag before the stream, in
// a WAV or AIFF chunk, an ID3v1 trailer at the end. Their texts are read by
// the readers the MP3 files use, with their caps.

/// An ID3v2 tag's bytes: its texts, number texts and picture, and its name;
/// frames declared ISO-8859-1 read in a guessed code page when `options`
/// say so, as an MP3's are.
void ReadId3v2(std::string_view bytes, AudioReadOptions options, AudioInfo& info);

/// The ID3v2 tag of the `length` bytes at `position` of the stream.
void ReadId3v2At(AudioStream& stream, std::int64_t position, std::int64_t length, AudioReadOptions options,
                 AudioInfo& info);

/// The ID3v1 trailer of the stream's last 128 bytes, when it has one: kept
/// as it stands (AudioInfo::Trailer), for the row reads its texts as it
/// reads an MP3's.
void ReadId3v1(AudioStream& stream, AudioInfo& info);

/// An ID3v2 tag before a stream whose format does not hold one (FLAC, APE,
/// TTA, WavPack, Musepack): read into `prefix`, and the stream rebased past
/// it, so that the format's reader does not see it.
void SkipId3v2Prefix(AudioStream& stream, AudioReadOptions options, AudioInfo& prefix);

} // namespace melvanta
