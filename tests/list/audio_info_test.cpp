// The kind of a file by its name's extension.
#include "list/audio_info.h"

#include <gtest/gtest.h>

#include <string>

namespace melvanta::test {
namespace {

TEST(AudioKind, EveryKnownExtensionInAnyAsciiCase)
{
  for (const AudioExtension& known : AudioExtensions) {
    SCOPED_TRACE(std::string(known.Ext));
    std::string upper;
    for (char c : known.Ext)
      upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_NE(known.Kind, AudioKind::Other);
    EXPECT_EQ(AudioKindOfName("song." + std::string(known.Ext)), known.Kind);
    EXPECT_EQ(AudioKindOfName("Song." + upper), known.Kind);
  }
  const std::pair<std::string_view, AudioKind> others[] = {
      {"song.mp3.bak", AudioKind::Other}, {"mp3", AudioKind::Other}, {"song.mp", AudioKind::Other},
      {"song.m4a.ogg", AudioKind::Ogg},   {"a.b.FLAC", AudioKind::Flac},
  };
  for (const auto& [name, kind] : others) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(AudioKindOfName(name), kind);
  }
}

} // namespace
} // namespace melvanta::test
