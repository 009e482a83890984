// The trailer reader over any 128 bytes: "TAG" decides, each field ends at
// its first zero byte or its width, and every text lies inside its field.
#include "formats/id3v1.h"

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

void CheckField(std::string_view text, const char* trailer, melvanta::TrailerField field)
{
  Check(text.data() == trailer + field.Offset);
  Check(text.size() == ::strnlen(trailer + field.Offset, static_cast<std::size_t>(field.Length)));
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
    using namespace melvanta::TrailerLayout;
    CheckField(tag->Title, trailer, Title);
    CheckField(tag->Artist, trailer, Artist);
    CheckField(tag->Album, trailer, Album);
    CheckField(tag->Year, trailer, Year);
    CheckField(tag->Comment, trailer, Comment);
  }
  return 0;
}
