#pragma once

#include "formats/id3v2_header.h"

#include <string_view>

namespace melvanta {

// ID3v2 tags read by our own code: ReadId3v2Bytes reads the tag's bytes
// (without its pictures' where the tag allows), never the audio, and a walk over its frames finds the ones the texts may
// come from and, when the further frames are asked for, whether a picture
// frame is there (never read). A damaged frame (a size of zero, an ID that
// is not four capitals or digits) is passed over, and so is a frame past a
// cap (frames, values, inflated bytes, chapter nesting): the frames after
// it are read. The texts are decoded as TagLib 1.13 decodes them (the lists
// of other readers are compared with it), but for UTF-16 without a
// byte-order mark, taken as little-endian as other readers take it.

/// An Id3v2Parser, the one the command line hands its runs. `start` is the start of a file, holding
/// the tag or as much of it as the file has.
void ReadId3v2FromBytes(std::string_view start, ListEncoding encoding, Id3v2Texts& texts);

/// ReadId3v2Bytes, then ReadId3v2FromBytes: the tag of one file.
void ReadId3v2FromFile(ReadOnlyFile& file, std::int64_t fileSize, ListEncoding encoding, Id3v2Texts& texts);

/// Keeps TagLib's debug messages about damaged tags off standard error (the
/// readers that still go through TagLib, and the tests comparing with it).
void QuietTagLib();

} // namespace melvanta
