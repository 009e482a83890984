#pragma once

// What the WAV, AIFF and APE tests share: their fixtures, every field, and
// little-endian numbers for the bytes they build.

#include "list/audio_info.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace melvanta::test {

inline std::string Fixture(const std::string& name) { return std::string(MELVANTA_AUDIO_FIXTURES) + "/" + name; }
inline std::string Odd(const std::string& name) { return std::string(MELVANTA_ODD_FIXTURES) + "/" + name; }

inline std::string Bytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline FieldSet AllFields()
{
  FieldSet set;
  for (std::size_t i = 0; i < FieldCount; ++i)
    set.Add(static_cast<Field>(i));
  return set;
}

inline std::string Le32(std::uint32_t value)
{
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  return out;
}

} // namespace melvanta::test
