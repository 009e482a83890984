#pragma once

// MPEG audio streams made by hand: frames of zeros behind real headers, with
// a Xing/Info or VBRI header in the first frame when asked. Enough for a
// reader of the stream's headers; no decoder would find sound in them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace melvanta::test {

struct MpegFrameSpec {
  int Version = 1; ///< 1, 2, or 25 for MPEG 2.5
  int Layer = 3;
  int Bitrate = 128; ///< kbit/s, one of the version's and layer's
  int Rate = 44100;  ///< Hz, one of the version's
  bool Mono = false;
  bool Padding = false;
};

/// The 4-byte frame header.
std::string MpegHeader(const MpegFrameSpec& spec);
/// The length of a frame, header included.
std::size_t MpegFrameLength(const MpegFrameSpec& spec);
int MpegSamplesPerFrame(const MpegFrameSpec& spec);
/// `count` frames: each the header, then zeros.
std::string MpegFrames(const MpegFrameSpec& spec, std::size_t count);
/// A frame holding a LAME header, `tag` "Xing" or "Info", after the side
/// information; its flags tell which counts are given.
std::string XingFrame(const MpegFrameSpec& spec, const char* tag, std::optional<std::uint32_t> frames,
                      std::optional<std::uint32_t> bytes);
/// A frame holding a Fraunhofer VBRI header, 32 bytes after the frame header.
std::string VbriFrame(const MpegFrameSpec& spec, std::uint32_t bytes, std::uint32_t frames);

} // namespace melvanta::test
