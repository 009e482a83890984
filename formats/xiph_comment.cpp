#include "formats/xiph_comment.h"

#include "formats/reader_common.h"
#include "runtime/byte_order.h"

#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace melvanta {

void ReadXiph(TagLib::Ogg::XiphComment* comment, AudioInfo& info)
{
  if (comment == nullptr || comment->isEmpty())
    return;
  AddTagName(info, "Vorbis");
  Apply(TextsOf(comment->fieldListMap()), info);
  // METADATA_BLOCK_PICTURE and COVERART are read into pictures.
  if (!comment->pictureList().isEmpty())
    info.Cover = true;
}

namespace {

// Base64 as ByteVector::fromBase64 takes it.
constexpr signed char Base64Value(unsigned char c)
{
  return c >= 'A' && c <= 'Z'   ? static_cast<signed char>(c - 'A')
         : c >= 'a' && c <= 'z' ? static_cast<signed char>(c - 'a' + 26)
         : c >= '0' && c <= '9' ? static_cast<signed char>(c - '0' + 52)
         : c == '+'             ? 62
         : c == '/'             ? 63
                                : -1;
}

// Whether every byte is a base64 digit: 16 at a time, a cover's text being
// long.
bool AllBase64(const unsigned char* text, std::size_t size)
{
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Mask = signed char __attribute__((vector_size(16)));
  Mask all = ~Mask{};
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    Bytes c;
    std::memcpy(&c, text + i, 16);
    const Bytes lower = c | 0x20;
    all &= ((lower - 'a') < 26) | ((c - '0') < 10) | (c == '+') | (c == '/');
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &all, sizeof halves);
  if (halves[0] != ~std::uint64_t{0} || halves[1] != ~std::uint64_t{0})
    return false;
  for (; i < size; ++i)
    if (Base64Value(text[i]) < 0)
      return false;
  return true;
}

// The size of what ByteVector::fromBase64 decodes `text` to, 0 when it
// gives nothing.
std::uint32_t Base64Size(std::string_view text)
{
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (size < 4 || size % 4 != 0 || !AllBase64(s, size - 4))
    return 0;
  const unsigned char* last = s + size - 4;
  const auto whole = static_cast<std::uint32_t>((size - 4) / 4 * 3);
  if (Base64Value(last[0]) < 0 || Base64Value(last[1]) < 0)
    return 0;
  if (last[2] == '=')
    return whole + 1;
  if (Base64Value(last[2]) < 0)
    return 0;
  if (last[3] == '=')
    return whole + 2;
  return Base64Value(last[3]) < 0 ? 0 : whole + 3;
}

// Whether FLAC::Picture::parse takes the picture block that `text`
// (valid base64 of `size` bytes) decodes to; its sizes are checked with
// its unsigned arithmetic.
bool ParsesAsPicture(std::string_view text, std::uint32_t size)
{
  auto byte = [&](std::uint64_t k) {
    const char* quad = text.data() + k / 3 * 4;
    auto value = [&](int i) { return static_cast<unsigned>(std::max<signed char>(Base64Value(static_cast<unsigned char>(quad[i])), 0)); };
    switch (k % 3) {
    case 0: return static_cast<unsigned char>((value(0) << 2) | (value(1) >> 4));
    case 1: return static_cast<unsigned char>(((value(1) & 0x0F) << 4) | (value(2) >> 2));
    default: return static_cast<unsigned char>(((value(2) & 0x03) << 6) | value(3));
    }
  };
  auto be32 = [&](std::uint32_t pos) { return static_cast<std::uint32_t>(NumberAt(byte, size, pos, 4, true)); };
  if (size < 32)
    return false;
  std::uint32_t pos = 8;
  const std::uint32_t mimeLength = be32(4);
  if (pos + mimeLength + 24 > size)
    return false;
  pos += mimeLength;
  const std::uint32_t descriptionLength = be32(pos);
  pos += 4;
  if (pos + descriptionLength + 20 > size)
    return false;
  pos += descriptionLength + 16;
  const std::uint32_t dataLength = be32(pos);
  pos += 4;
  return pos + dataLength <= size;
}

bool SameLetters(std::string_view key, std::string_view upper)
{
  if (key.size() != upper.size())
    return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if ((key[i] >= 'a' && key[i] <= 'z' ? key[i] - 'a' + 'A' : key[i]) != upper[i])
      return false;
  return true;
}

void PutLe32(TagLib::ByteVector& out, std::uint32_t value)
{
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)};
  out.append(TagLib::ByteVector(bytes, 4));
}

} // namespace

// A comment that XiphComment walks in any other way (sizes that wrap, a key
// with a zero byte) is handed to it whole.
void ReadOggComment(std::string_view data, AudioInfo& info)
{
  const auto size = static_cast<std::uint32_t>(data.size());
  std::vector<std::string_view> kept;
  bool pictures = false;
  bool cover = false;
  bool whole = false;
  std::uint64_t pos = 4 + std::uint64_t{LittleEndianAt(data, 0)};
  const std::uint32_t count = LittleEndianAt(data, pos);
  pos += 4;
  if (pos > UINT32_MAX)
    whole = true;
  else if (count > (size - 8u) / 4u)
    return; // XiphComment takes no field
  for (std::uint32_t i = 0; i < count && !whole; ++i) {
    const std::uint32_t length = LittleEndianAt(data, pos);
    const std::uint64_t start = pos + 4;
    pos = start + length;
    if (pos > UINT32_MAX) {
      whole = true;
      break;
    }
    if (pos > size)
      break;
    const std::string_view entry = data.substr(static_cast<std::size_t>(start), length);
    const std::size_t sep = entry.find('=');
    const std::string_view key = entry.substr(0, sep);
    if (sep != std::string_view::npos && key.find('\0') != std::string_view::npos) {
      whole = true; // TagLib's key ends at the zero
      break;
    }
    const bool flac = SameLetters(key, "METADATA_BLOCK_PICTURE");
    if (sep == std::string_view::npos || (!flac && !SameLetters(key, "COVERART"))) {
      kept.push_back(entry);
      continue;
    }
    pictures = true;
    if (!cover) {
      const std::string_view text = entry.substr(sep + 1);
      const std::uint32_t decoded = Base64Size(text);
      cover = decoded > 0 && (!flac || ParsesAsPicture(text, decoded));
    }
  }
  if (whole || !pictures) {
    TagLib::Ogg::XiphComment comment(TagLib::ByteVector(data.data(), size));
    ReadXiph(&comment, info);
    return;
  }
  TagLib::ByteVector reduced;
  PutLe32(reduced, 0);
  PutLe32(reduced, static_cast<std::uint32_t>(kept.size()));
  for (std::string_view entry : kept) {
    PutLe32(reduced, static_cast<std::uint32_t>(entry.size()));
    reduced.append(TagLib::ByteVector(entry.data(), static_cast<unsigned int>(entry.size())));
  }
  TagLib::Ogg::XiphComment comment(reduced);
  ReadXiph(&comment, info);
  if (cover && !comment.isEmpty())
    info.Cover = true;
}

} // namespace melvanta
