// The ASF reader (our walk of the header's objects over the capped stream)
// over any bytes of a file. What is checked is that the reading ends
// within the caps, and that what comes out keeps the list's promises:
// UTF-8 texts without zero characters, a year of at most four characters,
// an ASF codec or none, the ASF tag or none, a bitrate no larger than the
// file's bytes over its length allow. Every 16th input is also written to
// a file and read from there, which must give the same
// (fuzz/audio_checks.h).
//
// Input: the file's bytes. Seeds: the fixture's WMA file, one whose stream
// lists 671 MB/s, one cut inside its data object.
#include "fuzz/audio_checks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace melvanta;
  const AudioInfo info = fuzz::ReadAndCheck("asf_fuzzer", {reinterpret_cast<const char*>(data), size}, AudioKind::Asf,
                                            {"", "wma", "wmapro", "wmalossless", "asf"}, {"ASF"});
  // A file cut short is held to what its data object declares, so the
  // bound is the header's: its own size and the data object's.
  if (info.LengthMillis > 0 && info.Bitrate > 0 && info.Damage.empty() &&
      static_cast<std::int64_t>(info.Bitrate) >
        (static_cast<std::int64_t>(size) * 8 + info.LengthMillis - 1) / info.LengthMillis)
    fuzz::Fail("asf_fuzzer", "a bitrate past what the file holds", std::to_string(info.Bitrate));
  return 0;
}
