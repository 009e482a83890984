#pragma once

#include "formats/id3v2_header.h"

#include <string_view>

namespace melvanta {

// ID3v2 tags read by TagLib (its own library, listformats, so that what does
// not list ID3v2 tags does not link TagLib). The tag's bytes are read by
// ReadId3v2Bytes and TagLib's ID3v2::Tag reads them through a File over
// those bytes in memory: TagLib never sees the file, so it cannot read the
// audio. Only TagLib's public interface is used, and its own frame factory.
// Before TagLib reads a tag, a walk over its frames that follows TagLib's
// finds the frames the texts may come from and, when the further frames
// are asked for, whether a picture frame is there (never read). A damaged
// frame (a size of zero, an ID that is not four capitals or digits), where
// TagLib would stop, is passed over, and so is a frame past a cap (frames,
// values, inflated bytes, chapter nesting): the frames after it are read.
// TagLib then reads a tag of the listed frames alone, their bytes as they
// are in the tag but for UTF-16 without a byte-order mark, taken as
// little-endian; or the whole tag, when it is sound and a listed frame has
// TagLib read past its own end.

/// An Id3v2Parser, the one the command line hands its runs. `start` is the start of a file, holding
/// the tag or as much of it as the file has.
void ReadId3v2FromBytes(std::string_view start, ListEncoding encoding, Id3v2Texts& texts);

/// ReadId3v2Bytes, then ReadId3v2FromBytes: the tag of one file.
void ReadId3v2WithTagLib(ReadOnlyFile& file, std::int64_t fileSize, ListEncoding encoding, Id3v2Texts& texts);

/// Keeps TagLib's debug messages about damaged tags off standard error.
void QuietTagLib();

} // namespace melvanta
