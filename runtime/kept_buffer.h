#pragma once

#include <cstddef>

namespace melvanta {

/// A buffer kept from file to file is given back once one large file has
/// grown it past this, so that one large tag does not hold its room for the
/// rest of the run.
inline constexpr std::size_t KeptBufferLimit = 1024 * 1024;

} // namespace melvanta
