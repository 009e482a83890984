// The trailer reader over any 128 bytes: "TAG" decides, each field ends at
// its first zero byte or its width, and every text lies inside its field.
#include "list/id3v1.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
  if (!condition)
    std::abort();
}

void CheckField(std::string_view text, const char* field, std::size_t width)
{
  Check(text.data() == field);
  Check(text.size() == ::strnlen(field, width));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // Shorter input is the start of a trailer padded with zeros.
  char trailer[melvanta::TrailerSize] = {};
  std::memcpy(trailer, data, size < sizeof trailer ? size : sizeof trailer);
  std::optional<melvanta::TagFields> tag = melvanta::ReadTagFields(trailer);
  Check(tag.has_value() == (std::memcmp(trailer, "TAG", 3) == 0));
  if (tag) {
    CheckField(tag->Title, trailer + 3, 30);
    CheckField(tag->Artist, trailer + 33, 30);
    CheckField(tag->Album, trailer + 63, 30);
    CheckField(tag->Year, trailer + 93, 4);
    CheckField(tag->Comment, trailer + 97, 30);
  }
  return 0;
}
