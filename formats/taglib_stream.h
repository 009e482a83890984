#pragma once

#include "formats/audio_stream.h"
#include "formats/taglib_stream_types.h"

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
  TagLib::ByteVector readBlock(StreamSize length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, StreamStart, StreamSize) override {}
  void removeBlock(StreamStart, StreamSize) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(StreamOffset offset, Position from) override;
  void clear() override {}
  StreamOffset tell() const override { return static_cast<StreamOffset>(position_); }
  StreamOffset length() override { return static_cast<StreamOffset>(stream_.Length()); }
  void truncate(StreamOffset) override {}

private:
  AudioStream& stream_;
  std::int64_t position_ = 0;
};

} // namespace melvanta
