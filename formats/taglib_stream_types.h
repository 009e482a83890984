#pragma once

#include <taglib/taglib.h>

#include <cstddef>

namespace melvanta {

// TagLib 2 gave IOStream's positions and sizes types of their own
// (offset_t, size_t) where TagLib 1 has long and unsigned long; a stream
// that overrides them names them through these and builds with either.
#if TAGLIB_MAJOR_VERSION >= 2
using StreamOffset = TagLib::offset_t; // seek, tell, length, truncate
using StreamStart = TagLib::offset_t;  // where insert and removeBlock start
using StreamSize = std::size_t;        // readBlock, insert, removeBlock
#else
using StreamOffset = long;
using StreamStart = unsigned long;
using StreamSize = unsigned long;
#endif

} // namespace melvanta
