#pragma once

#include "formats/audio_stream.h"

#include <taglib/tiostream.h>

#include <cstdint>

namespace melvanta {

/// An AudioStream as TagLib's File classes read it: read only, a position
/// of its own starting at the stream's base, every read through the
/// stream's caps. The stream outlives it.
class TagLibStream final : public TagLib::IOStream {
public:
  explicit TagLibStream(AudioStream& stream) : stream_(stream) {}

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position from) override;
  void clear() override {}
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(stream_.Length()); }
  void truncate(long) override {}

private:
  AudioStream& stream_;
  std::int64_t position_ = 0;
};

} // namespace melvanta
