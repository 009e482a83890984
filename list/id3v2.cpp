#include "list/id3v2.h"

namespace melvanta {

Id3v2Reader ReadId3v2 = nullptr;

std::optional<Id3v2Header> ReadId3v2Header(const char* bytes, std::size_t size)
{
  if (size < Id3v2HeaderSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
    return std::nullopt;
  // Plain char may be signed; without the cast the tests against 0xFF and 0x80 would not work.
  auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  // Version 2.2, 2.3 or 2.4; a revision of 0xFF is never valid.
  if (byte(3) < 2 || byte(3) > 4 || byte(4) == 0xFF)
    return std::nullopt;
  std::int64_t body = 0;
  // Each size byte carries seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257, so TagSize is 267, or
  // 277 with a footer.
  for (int i = 6; i < 10; ++i) {
    if (byte(i) >= 0x80)
      return std::nullopt;
    body = (body << 7) | byte(i);
  }
  Id3v2Header header;
  header.MajorVersion = byte(3);
  // Flag bit 4 of a 2.4 header: a 10-byte footer follows the body.
  header.TagSize = static_cast<std::int64_t>(Id3v2HeaderSize) + body + (byte(3) == 4 && (byte(5) & 0x10) ? 10 : 0);
  return header;
}

} // namespace melvanta
