#pragma once

#include "list/audio_info.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace melvanta {

/// The bytes of one Vorbis comment, wherever they lie: a FLAC block, or an
/// Ogg packet spread over pages. Read front to back, with a look at a
/// picture's last bytes.
class CommentBytes {
public:
  virtual ~CommentBytes() = default;
  /// The bytes the file holds of the comment.
  virtual std::uint64_t Size() const = 0;
  /// Up to `length` bytes at `position`; fewer only at the end.
  virtual std::size_t ReadAt(std::uint64_t position, char* out, std::size_t length) = 0;
  /// Whether `count` bytes of texts may be kept (the file's budget).
  virtual bool Keep(std::size_t count) = 0;
};

/// What a comment cost and how it ended.
enum class CommentEnd {
  Whole,   ///< every field read
  Cut,     ///< the fields ran past the comment's bytes: those before are kept
  Flooded, ///< more fields or text than any real tag holds: those before are kept
  Refused, ///< the budget held no room for a text: nothing is to be kept
};

// Bounds of one comment, far past any real tag: a flood of tiny fields
// stops here and costs no more.
constexpr std::uint32_t MaxCommentFields = 4096;
// The texts kept of one comment's fields.
constexpr std::size_t MaxCommentText = std::size_t{1} << 20;

/// Reads a Vorbis comment (without an Ogg packet's codec header) into
/// `info`: keys in any ASCII case, values as UTF-8 (a bad sequence becomes
/// U+FFFD), a field named twice joined with a blank, a picture
/// (METADATA_BLOCK_PICTURE or COVERART) noted from its size and header
/// without decoding it. The tag counts as "Vorbis" when it holds a field
/// with a value or a picture.
CommentEnd ReadVorbisComment(CommentBytes& bytes, AudioInfo& info);

/// Whether a FLAC PICTURE block's parts (type, MIME type, description,
/// four numbers, the data) fit in its bytes; only their sizes are read.
bool PictureBlockFits(CommentBytes& block);

/// The same over bytes in memory.
CommentEnd ReadVorbisComment(std::string_view bytes, AudioInfo& info);

} // namespace melvanta
