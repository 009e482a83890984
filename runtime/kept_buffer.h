#pragma once

#include <cstddef>
#include <string>

namespace melvanta {

/// A buffer kept from file to file is given back once one large file has
/// grown it past this, so that one large tag does not hold its room for the
/// rest of the run.
inline constexpr std::size_t KeptBufferLimit = 1024 * 1024;

/// Empties `text`, keeping its room unless it grew past KeptBufferLimit.
inline void ClearKeepingRoom(std::string& text) noexcept
{
  if (text.capacity() > KeptBufferLimit)
    std::string().swap(text);
  else
    text.clear();
}

} // namespace melvanta
