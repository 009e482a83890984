#pragma once

#include "list/list_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace melvanta {

class ReadOnlyFile;

constexpr std::size_t Id3v2HeaderSize = 10;
/// The most of a tag that is read after its header. A larger tag is cut
/// here, and what TagLib can read before the cut is listed.
constexpr std::size_t Id3v2BodyLimit = 16 * 1024 * 1024;

/// What the 10-byte header at the start of a file announces.
struct Id3v2Header {
  int MajorVersion = 0; ///< 2, 3 or 4
  /// The header, the body and the footer when there is one, as declared.
  std::int64_t TagSize = 0;
};

/// The header at the start of `bytes` (the first bytes of a file), or nothing
/// when they hold no header of ID3v2.2, 2.3 or 2.4: too short, another
/// identifier or version, or a size that is not synchsafe.
std::optional<Id3v2Header> ReadId3v2Header(const char* bytes, std::size_t size);

/// The texts of an ID3v2 tag in the list's encoding, empty where the tag
/// holds none: the title (TIT2/TT2), artist (TPE1/TP1), album (TALB/TAL),
/// the first four characters of the year (TDRC, else TYER/TYE) and the
/// comment (the first COMM without description, else the first COMM). A
/// text ends at its first zero character.
struct Id3v2Texts {
  int MajorVersion = 0; ///< 0 when the file has no ID3v2 tag
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
};

/// Reads the ID3v2 tag at the start of `file` (of `fileSize` bytes) into
/// `texts`, in `encoding`: the 10-byte header, then the declared size up to
/// Id3v2BodyLimit, never the audio. A file without a tag gives MajorVersion
/// 0; a damaged tag gives what can be read of it. Never throws for what the
/// file holds.
using Id3v2Reader = void (*)(ReadOnlyFile& file, std::int64_t fileSize, ListEncoding encoding, Id3v2Texts& texts);

/// The reader of the runs that list ID3v2 tags, set by the front end that
/// offers them (the command line sets TagLib's, list/id3v2_taglib.h), so that
/// the window and the default run do not carry it. Null: none.
extern Id3v2Reader ReadId3v2;

} // namespace melvanta
