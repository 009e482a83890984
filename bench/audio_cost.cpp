// What one file that is not MP3 costs, warm: melvanta-list's reader
// (formats/read_audio.cpp, every field asked) against TagLib's own
// FileRef(path, true) with its tag's texts and audio properties, over the
// same files, in turns, ROUNDS rounds; the best round of each, in
// microseconds a file, per file and in all.
// Usage: audio_cost [ROUNDS] FILE...   (e.g. tests/fixtures/audio/*.*)
#include "formats/read_audio.h"
#include "formats/id3v2.h"
#include "runtime/read_only_file.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace melvanta;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::size_t sink = 0;

void Ours(const std::string& path, FieldSet fields)
{
  ReadOnlyFile file;
  file.Open(path);
  AudioInfo info;
  ReadAudioTags(file, AudioKindOfName(path), fields, info, nullptr);
  sink += info.Title.size() + static_cast<std::size_t>(info.LengthMillis);
}

void TagLibs(const std::string& path)
{
  TagLib::FileRef ref(path.c_str(), true);
  if (ref.isNull())
    return;
  if (TagLib::Tag* tag = ref.tag())
    sink += tag->title().to8Bit(true).size() + tag->artist().to8Bit(true).size() + tag->album().size() +
            tag->comment().size() + tag->genre().size() + tag->year() + tag->track();
  if (TagLib::AudioProperties* p = ref.audioProperties())
    sink += static_cast<std::size_t>(p->lengthInMilliseconds() + p->bitrate() + p->sampleRate() + p->channels());
}

} // namespace

int main(int argc, char** argv)
{
  int first = 1;
  int rounds = 200;
  if (argc > 1 && std::atoi(argv[1]) > 0 && std::string(argv[1]).find('.') == std::string::npos) {
    rounds = std::atoi(argv[1]);
    first = 2;
  }
  QuietTagLib();
  FieldSet all;
  for (std::size_t i = 0; i < FieldCount; ++i)
    all.Add(static_cast<Field>(i));
  std::printf("%-28s %10s %10s %6s\n", "file", "ours us", "FileRef us", "ratio");
  double oursTotal = 0, theirsTotal = 0;
  for (int i = first; i < argc; ++i) {
    const std::string path = argv[i];
    double ours = std::numeric_limits<double>::max(), theirs = ours;
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      Ours(path, all);
      auto t1 = Clock::now();
      TagLibs(path);
      auto t2 = Clock::now();
      ours = std::min(ours, Micros(t1 - t0));
      theirs = std::min(theirs, Micros(t2 - t1));
    }
    oursTotal += ours;
    theirsTotal += theirs;
    const std::size_t slash = path.rfind('/');
    std::printf("%-28s %10.1f %10.1f %6.2f\n", path.substr(slash + 1).c_str(), ours, theirs, theirs / ours);
  }
  std::printf("%-28s %10.1f %10.1f %6.2f\n", "all", oursTotal, theirsTotal, theirsTotal / oursTotal);
  return sink == 42 ? 1 : 0;
}
