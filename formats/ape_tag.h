#pragma once

#include "list/audio_info.h"

namespace TagLib::APE {
class Tag;
}

namespace melvanta {

/// An APEv2 tag as TagLib parsed it (null: none): its texts through the
/// common names, and a cover when an item is named "Cover Art ...".
void ReadApe(TagLib::APE::Tag* tag, AudioInfo& info);

} // namespace melvanta
