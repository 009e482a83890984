#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta::test {

// ID3v2 tags made at test time: 2.3 and 2.4 rendered by TagLib, 2.2 (which
// TagLib cannot write) put together byte by byte in the 2.2 frame layout.
// Texts are given in UTF-8.

/// The text encodings of ID3v2 frames (2.3 knows the first two only).
enum class FrameText { Latin1, Utf16, Utf16BE, Utf8 };

struct CommentSpec {
  std::string Description;
  std::string Text;
};

struct V2Spec {
  int Version = 4; ///< 3 or 4
  FrameText Encoding = FrameText::Utf8;
  std::optional<std::string> Title;
  std::optional<std::string> Artist;
  std::optional<std::string> Album;
  /// TDRC; written as TYER (and TDAT) in a 2.3 tag.
  std::optional<std::string> Year;
  std::vector<CommentSpec> Comments;
  /// An APIC frame holding this many bytes of picture, when not 0.
  std::size_t PictureBytes = 0;
};

/// A 2.3 or 2.4 tag rendered by TagLib (with TagLib's padding).
std::string Id3v2Tag(const V2Spec& spec);

/// A 2.2 tag: TT2, TP1, TAL, TYE and COM frames, Latin-1 (encoding byte 0),
/// each written only when its text is not empty.
std::string Id3v22Tag(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, const std::string& comment);

/// `tag` (2.2 or 2.3) with the whole tag unsynchronised: a zero byte after
/// every 0xFF that is followed by 0xE0 or more, or by zero, or ends it, and
/// the header flag set.
std::string Unsynchronised(const std::string& tag);

/// Whether `tag` has a byte sequence that unsynchronisation changes.
bool NeedsUnsynchronisation(const std::string& tag);

/// A 28-bit synchsafe size, as the 4 bytes of a tag header.
std::string Synchsafe(std::size_t size);

/// A frame made by hand: id, size (synchsafe in 2.4, plain in 2.3, three
/// bytes in 2.2), no flags (2.3, 2.4), then `body` as given (the encoding
/// byte included).
std::string RawFrame(int version, const std::string& id, const std::string& body);
/// A tag header of `version` with `flags` and the synchsafe `size`, then
/// `body` as given.
std::string RawTag(int version, unsigned char flags, std::size_t size, const std::string& body);

/// An MP3 stub: the ID3v2 tag (when given), `audioBytes` of filler, then
/// the ID3v1 trailer (when given).
std::string Mp3Bytes(const std::optional<std::string>& v2, const std::optional<std::string>& v1,
                     std::size_t audioBytes = 200);

/// The kinds of file other than MP3 that carry ID3 tags where an MP3 does
/// (an ID3v2 tag before the stream, an ID3v1 trailer): their extensions.
inline constexpr const char* Id3AroundKinds[] = {"flac", "ape", "wv", "mpc", "tta"};

/// The start of a stream of the kind `extension` (one of Id3AroundKinds, or
/// "mp3"), its header and some audio, without a tag of its own.
std::string UntaggedStream(std::string_view extension);

/// A WAV ("wav") or AIFF ("aiff") file whose only tag is `tag`, in its ID3
/// chunk.
std::string WithId3Chunk(std::string_view extension, const std::string& tag);

/// One file of the tagged collection and what a list shows of it under each
/// --tags choice: the five texts in UTF-8 ("" for no value) and the tags
/// read.
struct TaggedFile {
  std::string Path;       ///< below the collection's folder, as created
  std::string ListedPath; ///< the same in UTF-8, as a UTF-8 list shows it
  std::string ListedName;
  std::string Bytes;
  std::vector<std::string> V1, V2, Best;
  std::vector<std::string> TagsV1, TagsV2, TagsBest;
  const std::vector<std::string>& Texts(int choice) const { return choice == 0 ? V1 : choice == 1 ? V2 : Best; }
  const std::vector<std::string>& Tags(int choice) const
  {
    return choice == 0 ? TagsV1 : choice == 1 ? TagsV2 : TagsBest;
  }
};

/// The collection of the tests that matter for the tags: 2.3 in UTF-16, 2.4
/// in UTF-8 with a long title and characters Windows-1251 lacks, 2.2, ID3v2
/// and ID3v1 with different values, ID3v1 only (Windows-1251 Cyrillic), no
/// tag, an unsynchronised tag, a damaged tag, texts and names that CSV must
/// quote, and legacy Windows-1251 names of a file and a folder.
std::vector<TaggedFile> TaggedCollection();
/// Writes the collection's files under `folder`.
void WriteTaggedCollection(const std::string& folder, const std::vector<TaggedFile>& files);

} // namespace melvanta::test
