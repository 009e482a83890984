#include "tests/support/taglib_values.h"

#include "formats/reader_common.h"

#include <algorithm>

namespace melvanta {

std::string Utf8(const TagLib::String& text)
{
  std::string out = text.to8Bit(true);
  out.resize(std::min(out.size(), out.find('\0')));
  return out;
}

void ReadProperties(const TagLib::AudioProperties* properties, AudioInfo& info)
{
  if (properties == nullptr)
    return;
  info.LengthMillis = properties->lengthInMilliseconds() > 0 ? properties->lengthInMilliseconds() : -1;
  info.Bitrate = Positive(properties->bitrate());
  info.SampleRate = Positive(properties->sampleRate());
  info.Channels = Positive(properties->channels());
}

} // namespace melvanta
