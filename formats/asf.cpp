#include "formats/asf.h"

#include "formats/reader_common.h"
#include "formats/taglib_stream.h"

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/tpropertymap.h>

#include <string>

namespace melvanta {

namespace {

void ReadAsfTag(TagLib::ASF::Tag* tag, AudioInfo& info)
{
  if (tag == nullptr || (tag->isEmpty() && tag->attributeListMap().isEmpty()))
    return;
  AddTagName(info, "ASF");
  Texts t = TextsOf(tag->properties());
  // WM/TrackNumber alone, or WM/Track (counted from 0) of old files.
  if (t.Track.empty() && tag->contains("WM/Track")) {
    const TagLib::ASF::AttributeList& list = tag->attribute("WM/Track");
    if (!list.isEmpty())
      t.Track = std::to_string(list.front().toUInt() + 1);
  }
  Apply(t, info);
  if (tag->contains("WM/Picture"))
    info.Cover = true;
}

} // namespace

void ReadAsf(AudioStream& stream, bool properties, AudioInfo& info)
{
  TagLibStream adapter(stream);
  TagLib::ASF::File file(&adapter, true, TagLib::AudioProperties::Average);
  if (!file.isValid())
    return;
  if (const auto* p = file.audioProperties()) {
    switch (p->codec()) {
    case TagLib::ASF::Properties::WMA1:
    case TagLib::ASF::Properties::WMA2: info.Format = "wma"; break;
    case TagLib::ASF::Properties::WMA9Pro: info.Format = "wmapro"; break;
    case TagLib::ASF::Properties::WMA9Lossless: info.Format = "wmalossless"; break;
    default: info.Format = "asf"; break;
    }
    if (properties)
      ReadProperties(p, info);
  }
  ReadAsfTag(file.tag(), info);
}

} // namespace melvanta
