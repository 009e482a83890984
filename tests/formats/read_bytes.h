#pragma once

// What the tests of one container's reader share: a fixture's bytes and a
// row read from bytes with every field asked.

#include "formats/read_audio.h"

#include <fstream>
#include <iterator>
#include <string>

namespace melvanta::test {

/// The bytes of `name` under tests/fixtures/audio.
inline std::string FixtureBytes(const std::string& name)
{
  std::ifstream in(std::string(MELVANTA_AUDIO_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline AudioInfo ReadAllFields(const std::string& bytes, AudioKind kind)
{
  FieldSet all;
  for (std::size_t i = 0; i < FieldCount; ++i)
    all.Add(static_cast<Field>(i));
  AudioInfo info;
  ReadAudioTagsFromBytes(bytes, kind, all, info);
  return info;
}

} // namespace melvanta::test
