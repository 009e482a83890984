#include "formats/reader_common.h"
#include "list/tag_values.h"

#include <algorithm>
#include <limits>

namespace melvanta {

int TruncatedToInt(double value) noexcept
{
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

void LengthFromSamples(unsigned long long samples, AudioInfo& info)
{
  if (samples > 0 && info.SampleRate > 0)
    info.LengthMillis = static_cast<std::int64_t>((samples * 1000 + static_cast<unsigned long long>(info.SampleRate) / 2) /
                                                  static_cast<unsigned long long>(info.SampleRate));
}

void SetStreamFields(int lengthMillis, int bitrate, int sampleRate, int channels, AudioInfo& info)
{
  info.LengthMillis = lengthMillis > 0 ? lengthMillis : -1;
  info.Bitrate = Positive(bitrate);
  info.SampleRate = Positive(sampleRate);
  info.Channels = Positive(channels);
}

} // namespace melvanta
