#pragma once

#include <cstddef>
#include <string>

namespace melvanta {

// Buffers kept from file to file, so that a file allocates nothing once
// the longest has been seen, belong to the thread that uses them: each is
// `thread_local`, never a plain static shared by threads. The walk's thread
// keeps the row makers' and writers' (rows are made there alone, but a
// public writer may be called from any thread); each fetch thread keeps
// the readers' own. No thread reaches another's.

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
