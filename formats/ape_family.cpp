#include "formats/ape_family.h"

#include "formats/ape_tag.h"
#include "formats/reader_common.h"
#include "formats/taglib_stream.h"

#include <taglib/apefile.h>
#include <taglib/mpcfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavpackfile.h>

namespace melvanta {

namespace {

// A stream of a kind that keeps APE tags (APE, WavPack, Musepack): the tag
// and the properties, the length from the samples.
template <class File>
void ReadApeTagged(AudioStream& stream, bool properties, AudioInfo& info)
{
  const ApeTagPlace tag = ReadApeTag(stream, info);
  if (!properties)
    return;
  // TagLib still finds the tag, for the stream's length, but with no
  // items to read: the tag's own reader has its caps.
  if (tag.CountAt >= 0)
    stream.Mask(tag.CountAt, 4);
  TagLibStream adapter(stream);
  File file(&adapter, properties, TagLib::AudioProperties::Average);
  if (!file.isValid())
    return;
  ReadProperties(file.audioProperties(), info);
  if (const auto* p = file.audioProperties())
    LengthFromSamples(p->sampleFrames(), info);
}

} // namespace

void ReadApeFile(AudioStream& stream, bool properties, AudioInfo& info)
{
  info.Format = "ape";
  ReadApeTagged<TagLib::APE::File>(stream, properties, info);
}

void ReadWavPack(AudioStream& stream, bool properties, AudioInfo& info)
{
  info.Format = "wavpack";
  ReadApeTagged<TagLib::WavPack::File>(stream, properties, info);
}

void ReadMusepack(AudioStream& stream, bool properties, AudioInfo& info)
{
  info.Format = "musepack";
  ReadApeTagged<TagLib::MPC::File>(stream, properties, info);
}

void ReadTta(AudioStream& stream, bool properties, AudioInfo& info)
{
  info.Format = "tta";
  TagLibStream adapter(stream);
  TagLib::TrueAudio::File file(&adapter, properties, TagLib::AudioProperties::Average);
  if (!file.isValid())
    return;
  ReadProperties(file.audioProperties(), info);
  if (const auto* p = file.audioProperties())
    LengthFromSamples(p->sampleFrames(), info);
}

} // namespace melvanta
