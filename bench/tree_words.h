#pragma once

// What the tree generators share: a seeded random source and the words of
// generated names and tags.

#include <cstdint>
#include <string>

namespace bench {

// splitmix64: the same tree from the same seed on every standard library,
// which <random>'s distributions do not promise.
struct Random {
  std::uint64_t state;
  std::uint64_t Next()
  {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

inline const char* const LatinWords[] = {"Blue", "Night", "River", "Stone", "Fire", "Rain", "Silver", "Road",
                                         "Heart", "Storm", "Light", "Echo", "Wild", "Summer", "Ghost", "Dream"};
inline const char* const CyrillicWords[] = {"Ночь", "Река", "Звезда", "Ветер", "Дорога", "Песня", "Город", "Осень"};

inline std::string Words(Random& random, bool cyrillic, int count)
{
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text += ' ';
    text += cyrillic ? CyrillicWords[random.Below(8)] : LatinWords[random.Below(16)];
  }
  return text;
}

} // namespace bench
