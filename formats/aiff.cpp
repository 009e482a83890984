#include "formats/aiff.h"

#include "formats/reader_common.h"
#include "formats/riff.h"
#include "formats/taglib_stream.h"

#include <taglib/aifffile.h>

namespace melvanta {

void ReadAiff(AudioStream& stream, bool properties, AudioInfo& info)
{
  info.Format = "aiff";
  ReadId3Chunk(stream, true, info);
  TagLibStream adapter(stream);
  TagLib::RIFF::AIFF::File file(&adapter, properties, TagLib::AudioProperties::Average);
  if (!file.isValid())
    return;
  if (const auto* p = file.audioProperties()) {
    ReadProperties(p, info);
    LengthFromSamples(p->sampleFrames(), info);
    const TagLib::ByteVector type = p->compressionType();
    if (!p->isAiffC() || type == "NONE" || type == "sowt" || type == "fl32" || type == "fl64")
      info.Mode = BitrateMode::Cbr; // PCM
  }
}

} // namespace melvanta
