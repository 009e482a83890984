// The readers of the APE family (Monkey's Audio, WavPack, Musepack, TTA)
// and the APE tag, over any bytes of a file, each input read as every one
// of those kinds and as an MP3's APE tag: the reading ends within its
// caps, and what comes out keeps the promises of fuzz/audio_checks.h.
//
// Input: the file's bytes. Seeds: the fixtures' files of those kinds and
// the MP3 files with APE tags of tests/fixtures/riff_ape.
#include "fuzz/audio_checks.h"
#include "formats/id3v2.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace melvanta;
  static const bool quiet = (QuietTagLib(), true);
  static_cast<void>(quiet);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::initializer_list<std::string_view> tags = {"APE", "ID3v1", "ID3v2.2", "ID3v2.3", "ID3v2.4"};
  fuzz::ReadAndCheck("ape_family_fuzzer", bytes, AudioKind::Ape, {"", "ape"}, tags);
  fuzz::ReadAndCheck("ape_family_fuzzer", bytes, AudioKind::WavPack, {"", "wavpack"}, tags);
  fuzz::ReadAndCheck("ape_family_fuzzer", bytes, AudioKind::Musepack, {"", "musepack"}, tags);
  fuzz::ReadAndCheck("ape_family_fuzzer", bytes, AudioKind::Tta, {"", "tta"}, tags);
  fuzz::ReadAndCheck("ape_family_fuzzer", bytes, AudioKind::Mp3, {""}, {"APE"});
  return 0;
}
