#include "formats/flac.h"

#include "formats/audio_stream.h"
#include "formats/reader_common.h"
#include "formats/taglib_stream.h"
#include "formats/xiph_comment.h"
#include "formats/id3v1.h"
#include "runtime/byte_order.h"

#include <taglib/flacfile.h>
#include <taglib/flacproperties.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace melvanta {

namespace {

// A FLAC stream's metadata blocks, walked here rather than by TagLib's
// FLAC::File, which reads every block whole, pictures and padding
// included, and gives nothing of a file whose last block is cut short:
// STREAMINFO and the Vorbis comment are read and handed to TagLib, a
// picture is only noted. False when the view does not start with the
// stream's marker (TagLib's File then searches for it).
bool ReadFlacBlocks(AudioStream& stream, bool properties, AudioInfo& info)
{
  char marker[4];
  if (stream.ReadAt(0, marker, 4) != 4 || std::memcmp(marker, "fLaC", 4) != 0)
    return false;
  const std::int64_t length = stream.Length();
  std::int64_t position = 4;
  std::string streamInfo;
  bool commentRead = false;
  std::int64_t streamStart = -1;
  while (position + 4 <= length) {
    unsigned char header[4];
    if (stream.ReadAt(position, reinterpret_cast<char*>(header), 4) != 4)
      break;
    const int type = header[0] & 0x7F;
    const bool last = (header[0] & 0x80) != 0;
    const std::int64_t size = BigEndian24(header + 1);
    if ((position == 4 && type != 0) || position + 4 + size > length)
      break; // not FLAC after all, or cut short: what came before stays
    if (type == 0 && properties && streamInfo.empty()) {
      streamInfo = stream.ReadBlock(position + 4, static_cast<std::size_t>(size));
    } else if (type == 4 && !commentRead) {
      const std::string comment = stream.ReadBlock(position + 4, static_cast<std::size_t>(size));
      if (static_cast<std::int64_t>(comment.size()) == size) {
        TagLib::Ogg::XiphComment xiph(TagLib::ByteVector(comment.data(), static_cast<unsigned int>(comment.size())));
        ReadXiph(&xiph, info);
      }
      commentRead = true;
    } else if (type == 6) {
      info.Cover = true;
    }
    position += 4 + size;
    if (last) {
      streamStart = position;
      break;
    }
  }
  if (!streamInfo.empty()) {
    char tag[3];
    const bool trailer = length >= TrailerSize && stream.ReadAt(length - TrailerSize, tag, 3) == 3 &&
                         std::memcmp(tag, "TAG", 3) == 0;
    const std::int64_t start = streamStart >= 0 ? streamStart : position;
    const std::int64_t audio = std::max<std::int64_t>(0, length - start - (trailer ? TrailerSize : 0));
    const TagLib::FLAC::Properties p(TagLib::ByteVector(streamInfo.data(), static_cast<unsigned int>(streamInfo.size())),
                                     static_cast<long>(audio), TagLib::AudioProperties::Average);
    ReadProperties(&p, info);
    LengthFromSamples(p.sampleFrames(), info);
  }
  return true;
}

} // namespace

void ReadFlac(AudioStream& stream, bool properties, AudioInfo& info)
{
  info.Format = "flac";
  if (ReadFlacBlocks(stream, properties, info))
    return;
  TagLibStream adapter(stream);
#if TAGLIB_MAJOR_VERSION >= 2
  // TagLib 2 takes the frame factory last, its default when left out.
  TagLib::FLAC::File file(&adapter, properties, TagLib::AudioProperties::Average);
#else
  TagLib::FLAC::File file(&adapter, TagLib::ID3v2::FrameFactory::instance(), properties,
                          TagLib::AudioProperties::Average);
#endif
  if (!file.isValid())
    return;
  ReadXiph(file.hasXiphComment() ? file.xiphComment() : nullptr, info);
  if (!file.pictureList().isEmpty())
    info.Cover = true;
  ReadProperties(file.audioProperties(), info);
  if (const auto* p = file.audioProperties())
    LengthFromSamples(p->sampleFrames(), info);
}

} // namespace melvanta
