#pragma once

#include "list/audio_info.h"

#include <string_view>

namespace TagLib::Ogg {
class XiphComment;
}

namespace melvanta {

/// A Vorbis comment as TagLib parsed it (null: none).
void ReadXiph(TagLib::Ogg::XiphComment* comment, AudioInfo& info);

/// A Vorbis comment's bytes (without an Ogg packet's codec header), as
/// XiphComment reads them, its pictures only noted: the fields
/// XiphComment::parse would walk are handed to it without the
/// METADATA_BLOCK_PICTURE and COVERART ones, and a picture counts as it
/// would count there.
void ReadOggComment(std::string_view data, AudioInfo& info);

} // namespace melvanta
