#pragma once

#include "list/audio_info.h"

#include <cstdint>
#include <string_view>

namespace melvanta {

class AudioStream;

/// A FLAC stream's STREAMINFO block, as far as the list needs it.
struct FlacStreamInfo {
  std::uint32_t MinBlock = 0, MaxBlock = 0; ///< samples a frame holds
  std::uint32_t MinFrame = 0, MaxFrame = 0; ///< bytes a frame takes, 0 when unknown
  std::uint32_t SampleRate = 0;
  std::uint32_t Channels = 0;
  std::uint32_t BitsPerSample = 0;
  std::uint64_t Samples = 0; ///< per channel, 0 when unknown
};

/// STREAMINFO's numbers from its block's body; false when it is too short.
bool ParseFlacStreamInfo(std::string_view body, FlacStreamInfo& out);

/// The length from STREAMINFO, and the bitrate as `audioBytes` over that
/// length where it is no more than `fileBytes` allow; the rate and channels.
void SetFlacStreamFields(const FlacStreamInfo& streamInfo, std::int64_t audioBytes, std::int64_t fileBytes,
                         AudioInfo& info);

/// A FLAC stream (past any ID3v2 tag before it): its Vorbis comment, a
/// picture's presence and, with `properties`, STREAMINFO's numbers, the
/// audio's average bitrate, and the damage its sizes show: audio that the
/// file cannot hold ("truncated: N% of the audio missing"), a metadata block
/// cut short ("tag damaged").
void ReadFlac(AudioStream& stream, bool properties, AudioReadOptions, AudioInfo& info);

} // namespace melvanta
