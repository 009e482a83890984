#include "list/id3v1.h"

#include <cstring>

namespace melvanta {

namespace {

std::string_view Field(const char* start, std::size_t length)
{
  const void* zero = std::memchr(start, 0, length);
  return {start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : length};
}

} // namespace

std::optional<TagFields> ReadTagFields(const char (&trailer)[TrailerSize])
{
  // The identifier is compared up to its first zero byte, so "TA\0" is not
  // "TAG" either; case matters ("tag" is no trailer).
  if (Field(trailer, 3) != "TAG")
    return std::nullopt;
  // The comment is taken whole: a track number after a zero byte (the later
  // revision of the format) simply ends it.
  return TagFields{Field(trailer + 3, 30), Field(trailer + 33, 30), Field(trailer + 63, 30),
                   Field(trailer + 93, 4), Field(trailer + 97, 30)};
}

} // namespace melvanta
