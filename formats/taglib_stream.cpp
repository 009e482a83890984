#include "formats/taglib_stream.h"

#include <algorithm>

namespace melvanta {

TagLib::ByteVector TagLibStream::readBlock(StreamSize length)
{
  const std::size_t count = stream_.HoldBlock(position_, length);
  if (count == 0)
    return {};
  if (const char* direct = stream_.Direct(position_, count)) {
    position_ += static_cast<std::int64_t>(count);
    return TagLib::ByteVector(direct, static_cast<unsigned int>(count));
  }
  TagLib::ByteVector block(static_cast<unsigned int>(count), '\0');
  const std::size_t got = stream_.ReadAt(position_, block.data(), count);
  position_ += static_cast<std::int64_t>(got);
  if (got < count)
    return TagLib::ByteVector(block.data(), static_cast<unsigned int>(got)); // its room goes with it
  return block;
}

void TagLibStream::seek(StreamOffset offset, Position from)
{
  const std::int64_t origin = from == Beginning ? 0 : from == Current ? position_ : stream_.Length();
  position_ = std::max<std::int64_t>(0, origin + offset);
}

} // namespace melvanta
