#include "formats/id3v1.h"

#include <cstring>

namespace melvanta {

namespace {

std::string_view Field(const char* trailer, TrailerField field)
{
  const char* start = trailer + field.Offset;
  auto length = static_cast<std::size_t>(field.Length);
  const void* zero = std::memchr(start, 0, length);
  return {start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : length};
}

} // namespace

std::optional<TagFields> ReadTagFields(const char (&trailer)[TrailerSize])
{
  // The identifier is compared up to its first zero byte, so "TA\0" is not
  // "TAG" either; case matters ("tag" is no trailer).
  if (Field(trailer, TrailerLayout::Identifier) != "TAG")
    return std::nullopt;
  // The comment is taken whole: a track number after a zero byte (the later
  // revision of the format) simply ends it.
  return TagFields{Field(trailer, TrailerLayout::Title), Field(trailer, TrailerLayout::Artist), Field(trailer, TrailerLayout::Album),
                   Field(trailer, TrailerLayout::Year), Field(trailer, TrailerLayout::Comment)};
}

} // namespace melvanta
