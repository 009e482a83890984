// The MP4 reader (our atom walk over the capped stream) over any bytes of
// a file. What is checked is that the reading ends within the caps, and
// that what comes out keeps the list's promises: UTF-8 texts without zero
// characters, a year of at most four characters, an MP4 codec or none, the
// MP4 tag or none.
// Every 16th input is also written to a file and read from there, which
// must give the same (fuzz/audio_checks.h).
//
// Input: the file's bytes. Seeds: the fixtures' AAC (moov first) and ALAC
// (moov last) files, and damaged ones: atoms nested past the depth cap, a
// moov of a 64-bit size past the file, an ilst item of 1 GiB, an ilst item
// of its header alone.
#include "fuzz/audio_checks.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace melvanta;
  fuzz::ReadAndCheck("mp4_atoms_fuzzer", {reinterpret_cast<const char*>(data), size}, AudioKind::Mp4,
                     {"", "aac", "alac", "ac3", "eac3", "flac", "opus"}, {"MP4"});
  return 0;
}
