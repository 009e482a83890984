#pragma once

#include "list/audio_info.h"

#include <string_view>

namespace melvanta {

class FetchBudget;
class ReadOnlyFile;

/// Reads a file that is not MP3 by its kind's reader (read_audio.cpp holds
/// the table): the stream's properties and the texts, numbers and pictures
/// of its own tags (Vorbis comments, MP4 atoms, ASF attributes, the ID3 or
/// INFO chunk of WAV and AIFF, APE tags, an ID3v2 tag before a stream that
/// has none of its own), those of `fields` only where that saves work. An
/// ID3v1 trailer is kept as it stands (AudioInfo::Trailer), for the row
/// reads its texts as an MP3's. Only the bytes the tags and
/// stream headers occupy are read, never the audio, and those within caps;
/// bytes past a small allowance are held from `budget` while they are read
/// (null: no limit). A damaged file gives what can be read of it. False
/// when the budget could not hold the bytes: `info` is then left empty, and
/// the walk reads the file itself at its turn. 8-bit texts are decoded as
/// `options` say.
bool ReadAudioTags(ReadOnlyFile& file, AudioKind kind, FieldSet fields, AudioInfo& info, FetchBudget* budget,
                   AudioReadOptions options = {});

/// ReadAudioTags over a whole file's bytes in memory, without a budget (the
/// fuzz targets').
void ReadAudioTagsFromBytes(std::string_view bytes, AudioKind kind, FieldSet fields, AudioInfo& info,
                            AudioReadOptions options = {});

} // namespace melvanta
