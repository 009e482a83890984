#pragma once

// What the readers in this folder share; not for use outside it.

#include "list/audio_info.h"

#include <cstdint>

namespace melvanta {

/// TagLib's properties turn doubles into ints with a plain cast: what its
/// build gives (x86's INT_MIN) for a value an int cannot hold, without the
/// undefined behaviour of that cast here.
int TruncatedToInt(double value) noexcept;

/// A count or rate as a field: -1 for none.
inline std::int32_t Positive(int value) { return value > 0 ? value : -1; }

/// The length from a count of samples, exact where TagLib rounds to whole
/// milliseconds from a rate in whole kbit/s.
void LengthFromSamples(unsigned long long samples, AudioInfo& info);

/// The four stream fields of the numbers a reader computed, 0 for none.
void SetStreamFields(int lengthMillis, int bitrate, int sampleRate, int channels, AudioInfo& info);

} // namespace melvanta
