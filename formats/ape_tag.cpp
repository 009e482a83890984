#include "formats/ape_tag.h"

#include "formats/reader_common.h"

#include <taglib/apetag.h>
#include <taglib/tpropertymap.h>

namespace melvanta {

void ReadApe(TagLib::APE::Tag* tag, AudioInfo& info)
{
  if (!Has(tag) && (tag == nullptr || tag->itemListMap().isEmpty()))
    return;
  AddTagName(info, "APE");
  Apply(TextsOf(tag->properties()), info);
  for (const auto& item : tag->itemListMap())
    if (item.first.upper().startsWith("COVER ART"))
      info.Cover = true;
}

} // namespace melvanta
