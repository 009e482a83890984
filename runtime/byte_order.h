#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace melvanta {

/// Numbers as the formats store them: big-endian (MP4, AIFF, FLAC, ID3v2),
/// little-endian (RIFF, Ogg, ASF) and synchsafe (ID3v2's 7 bits a byte).
/// Each reads exactly its width; the caller has checked the bytes are there.

inline std::uint32_t BigEndian16(const unsigned char* b) noexcept
{
  return (std::uint32_t{b[0]} << 8) | b[1];
}

inline std::uint32_t BigEndian24(const unsigned char* b) noexcept
{
  return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

inline std::uint32_t BigEndian32(const unsigned char* b) noexcept
{
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

inline std::uint64_t BigEndian64(const unsigned char* b) noexcept
{
  return (std::uint64_t{BigEndian32(b)} << 32) | BigEndian32(b + 4);
}

inline std::uint32_t LittleEndian16(const unsigned char* b) noexcept
{
  return (std::uint32_t{b[1]} << 8) | b[0];
}

inline std::uint32_t LittleEndian32(const unsigned char* b) noexcept
{
  return (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
}

inline std::uint64_t LittleEndian64(const unsigned char* b) noexcept
{
  return (std::uint64_t{LittleEndian32(b + 4)} << 32) | LittleEndian32(b);
}

/// Four bytes of seven bits each, the high bit of every byte clear in a
/// valid number (not checked here).
inline std::uint32_t Synchsafe32(const unsigned char* b) noexcept
{
  return (std::uint32_t{b[0] & 0x7Fu} << 21) | (std::uint32_t{b[1] & 0x7Fu} << 14) |
         (std::uint32_t{b[2] & 0x7Fu} << 7) | (b[3] & 0x7Fu);
}

/// A number of `width` bytes (at most 8) at `pos` of data `size` bytes
/// long, read through `byte(i)`: fewer bytes where the data ends, 0 at or
/// past its end. This is how TagLib's ByteVector numbers read a short
/// vector, which a reader matching its values needs.
template <typename Bytes>
std::uint64_t NumberAt(const Bytes& byte, std::uint64_t size, std::uint64_t pos, unsigned width,
                       bool bigEndian) noexcept
{
  if (pos >= size)
    return 0;
  const auto count = static_cast<unsigned>(std::min<std::uint64_t>(width, size - pos));
  std::uint64_t sum = 0;
  for (unsigned i = 0; i < count; ++i)
    sum |= std::uint64_t{byte(pos + i)} << ((bigEndian ? count - 1 - i : i) * 8);
  return sum;
}

/// NumberAt over a view, little-endian.
inline std::uint32_t LittleEndianAt(std::string_view data, std::uint64_t pos, unsigned width = 4) noexcept
{
  auto byte = [&](std::uint64_t i) { return static_cast<unsigned char>(data[static_cast<std::size_t>(i)]); };
  return static_cast<std::uint32_t>(NumberAt(byte, data.size(), pos, width, false));
}

} // namespace melvanta
