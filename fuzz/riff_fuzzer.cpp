// The WAV and AIFF readers (our chunk walk, the INFO list, the ID3 chunk)
// over any bytes of a file, each input read as both kinds: the walk ends
// within its caps, and what comes out keeps the promises of
// fuzz/audio_checks.h.
//
// Input: the file's bytes. Seeds: the fixtures' WAV and AIFF files and the
// odd ones of tests/fixtures/riff_ape (sizes a pipe writer left, cut files,
// chunks without their pad byte).
#include "fuzz/audio_checks.h"
#include "formats/id3v2.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace melvanta;
  static const bool quiet = (QuietTagLib(), true);
  static_cast<void>(quiet);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::initializer_list<std::string_view> tags = {"RIFF INFO", "ID3v2.2", "ID3v2.3", "ID3v2.4"};
  fuzz::ReadAndCheck("riff_fuzzer", bytes, AudioKind::Wav, {"", "wav"}, tags);
  fuzz::ReadAndCheck("riff_fuzzer", bytes, AudioKind::Aiff, {"", "aiff"}, tags);
  return 0;
}
