#pragma once

#include "list/id3v2.h"

#include <string_view>

namespace melvanta {

// ID3v2 tags read by TagLib (its own library, listid3v2, so that what does
// not list ID3v2 tags does not link TagLib). The tag's bytes are read here
// and fed to TagLib's ID3v2::Tag through a ByteVectorStream: TagLib never
// sees the file, so it cannot read the audio.

/// An Id3v2Reader: see ReadId3v2.
void ReadId3v2WithTagLib(ReadOnlyFile& file, std::int64_t fileSize, ListEncoding encoding, Id3v2Texts& texts);

/// The same over bytes already in memory: the start of a file, holding the
/// tag or as much of it as the file has.
void ReadId3v2FromBytes(std::string_view start, ListEncoding encoding, Id3v2Texts& texts);

/// Makes TagLib's reader the runs' ReadId3v2 and keeps TagLib's debug
/// messages about damaged tags off standard error.
void UseTagLibForId3v2();

} // namespace melvanta
