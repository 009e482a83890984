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

/// Asked with the length of a tag before its body is read: false leaves it
/// unread.
using TagAdmission = bool (*)(std::size_t length, void* context);

/// Reads the ID3v2 tag at the start of `file` (of `fileSize` bytes) into
/// `tag`: the 10-byte header, then what it declares up to Id3v2BodyLimit
/// and the end of the file, never the audio. Returns the tag's major
/// version; 0, with `tag` empty, when the file has no tag; -1, with `tag`
/// empty, when `admit` refused its length.
int ReadId3v2Bytes(ReadOnlyFile& file, std::int64_t fileSize, TagBytes& tag, TagAdmission admit = nullptr,
                   void* context = nullptr);

/// Reads the texts of a tag as ReadId3v2Bytes gives it (or of any bytes:
/// no valid header gives MajorVersion 0) into `texts`, in `encoding`. A
/// damaged tag gives what can be read of it, and so does a tag that would
/// cost past the reader's caps (it ends before the frame that passes one).
/// Never throws for what the bytes hold. Keeps nothing from call to call:
/// several threads may read different tags at once.
using Id3v2Parser = void (*)(std::string_view tag, ListEncoding encoding, Id3v2Texts& texts);

} // namespace melvanta
