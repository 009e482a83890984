// The WAV and AIFF readers (our chunk walk, the INFO list, the ID3 chunk)
// over any bytes of a file, each input read as both kinds: the walk ends
// within its caps, and what comes out keeps the promises of
// fuzz/audio_checks.h.
//
// Input: the file's bytes. Seeds: the fixtures' WAV and AIFF files and the
// odd ones of tests/fixtures/riff_ape (sizes a pipe writer left, cut files,
// chunks without their pad byte).
#include "fuzz/audio_checks.h"
#include "formats/id3v2_taglib.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace melvanta;
  static const bool quiet = (QuietTagLib(), true);
  static_cast<void>(quiet);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const std::string& wav = fuzz::FuzzFilePath("melvanta-riff", "f.wav");
  const std::initializer_list<std::string_view> tags = {"RIFF INFO", "ID3v2.2", "ID3v2.3", "ID3v2.4"};
  fuzz::CheckKind(bytes, AudioKind::Wav, "wav", tags, wav);
  fuzz::CheckKind(bytes, AudioKind::Aiff, "aiff", tags, wav);
  return 0;
}
