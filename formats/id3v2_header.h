#pragma once

#include "formats/tag_texts.h"
#include "list/list_formats.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace melvanta {

class ReadOnlyFile;

constexpr std::size_t Id3v2HeaderSize = 10;
/// The most of a tag that is read after its header. A larger tag is cut
/// here, and what TagLib can read before the cut is listed.
constexpr std::size_t Id3v2BodyLimit = 16 * 1024 * 1024;

/// Real tags hold tens of frames (a podcast's chapters a few hundred): a
/// walk over a tag's frames reads this many at most.
constexpr unsigned Id3v2MaxFrames = 4096;

/// A frame ID's characters: capitals and digits.
constexpr bool IsId3v2IdCharacter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

/// The frames whose fields TagLib reads into lists or frames of their own,
/// by the ID as its FrameFactory has it before giving 2.2 names their 2.4
/// ones: a walk measures these item by item.
enum class Id3v2Fields { Other, Text, Lyrics, Events, Chapter, Contents };
Id3v2Fields Id3v2FieldsOf(std::string_view id);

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
/// comment (the first COMM without description, else the first COMM),
/// and with WantMore TPE2/TP2, TCON/TCO (a numeric genre resolved to its
/// name) and TCOM/TCM. A text ends at its first zero character.
struct Id3v2Texts : TagTexts {
  int MajorVersion = 0; ///< 0 when the file has no ID3v2 tag

  /// Asked by the caller before a parse: also read the frames of the
  /// catalogue's further fields (album artist, genre, composer and those
  /// below). Left as it is by the parser.
  bool WantMore = false;
  /// Asked by the caller before a parse too: read the texts declared
  /// ISO-8859-1 in the code page guessed for each (AppendUtf8FromGuessed).
  bool GuessLatin1 = false;
  std::string Track;    ///< TRCK/TRK as it stands ("3/12")
  std::string Disc;     ///< TPOS/TPA as it stands
  bool Picture = false; ///< an APIC/PIC frame is present
};

/// What is left of a tag whose reading failed for want of memory: its
/// version, and no texts.
void KeepOnlyVersion(Id3v2Texts& texts) noexcept;

/// A tag's bytes as read. Its room is kept from tag to tag and never
/// zeroed, so a buffer that is used again costs nothing to make.
class TagBytes {
public:
  std::string_view View() const noexcept { return {data_.get(), size_}; }
  std::size_t Size() const noexcept { return size_; }
  bool Empty() const noexcept { return size_ == 0; }
  std::size_t Capacity() const noexcept { return capacity_; }
  void Clear() noexcept { size_ = 0; }
  /// Room for `size` bytes at the start, what was there kept; sets Size().
  char* Resize(std::size_t size);
  /// Gives the room back.
  void Release() noexcept;

private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Where a tag's bytes are read from: up to `length` bytes at `position`
/// (from the tag's start) into `out`; returns the count read.
class TagSource {
public:
  virtual std::size_t ReadAt(std::int64_t position, char* out, std::size_t length) = 0;

protected:
  ~TagSource() = default;
};

/// Reads into `tag` the `length` bytes of the tag whose 10-byte header is
/// `head` (read already): whole, or, where its frames are sound, without the
/// bodies of the frames no field is taken from (pictures, objects, private
/// data: each kept as its header and one byte) and without its padding but
/// for one byte, the header's size made to match. The texts and the
/// picture's presence read from the bytes are those of the whole tag.
void ReadId3v2Tag(TagSource& source, const char* head, std::size_t length, TagBytes& tag);

/// Asked with the length of a tag before its body is read: false leaves it
/// unread.
using TagAdmission = bool (*)(std::size_t length, void* context);

/// Reads the ID3v2 tag at the start of `file` (of `fileSize` bytes) into
/// `tag` as ReadId3v2Tag does: the 10-byte header, then what it declares up
/// to Id3v2BodyLimit and the end of the file, never the audio. `length` (when
/// not null) is set to the tag's length as the file's header declares it. Returns the tag's major
/// version; 0, with `tag` empty, when the file has no tag; -1, with `tag`
/// empty, when `admit` refused its length.
int ReadId3v2Bytes(ReadOnlyFile& file, std::int64_t fileSize, TagBytes& tag, TagAdmission admit = nullptr,
                   void* context = nullptr, std::int64_t* length = nullptr);

/// Reads the texts of a tag as ReadId3v2Bytes gives it (or of any bytes:
/// no valid header gives MajorVersion 0) into `texts`, in `encoding`. A
/// damaged tag gives what can be read of it, and so does a tag that would
/// cost past the reader's caps (it ends before the frame that passes one).
/// Never throws for what the bytes hold. Keeps nothing from call to call:
/// several threads may read different tags at once.
using Id3v2Parser = void (*)(std::string_view tag, ListEncoding encoding, Id3v2Texts& texts);

} // namespace melvanta
