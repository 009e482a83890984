#include "formats/id3v2_header.h"

#include "runtime/read_only_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace melvanta {

std::optional<Id3v2Header> ReadId3v2Header(const char* bytes, std::size_t size)
{
  if (size < Id3v2HeaderSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
    return std::nullopt;
  auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  // Version 2.2, 2.3 or 2.4; a revision of 0xFF is never valid.
  if (byte(3) < 2 || byte(3) > 4 || byte(4) == 0xFF)
    return std::nullopt;
  std::int64_t body = 0;
  for (int i = 6; i < 10; ++i) {
    if (byte(i) >= 0x80)
      return std::nullopt;
    body = (body << 7) | byte(i);
  }
  Id3v2Header header;
  header.MajorVersion = byte(3);
  // Flag bit 4 of a 2.4 header: a 10-byte footer follows the body.
  header.TagSize = static_cast<std::int64_t>(Id3v2HeaderSize) + body + (byte(3) == 4 && (byte(5) & 0x10) ? 10 : 0);
  return header;
}

Id3v2Fields Id3v2FieldsOf(std::string_view id)
{
  if (id.size() == 3) {
    if (id[0] == 'T' || id == "IPL" || id == "WFD" || id == "MVN" || id == "MVI" || id == "GP1")
      return Id3v2Fields::Text;
    return id == "SLT" ? Id3v2Fields::Lyrics : id == "ETC" ? Id3v2Fields::Events : Id3v2Fields::Other;
  }
  if (id[0] == 'T' || id == "IPLS" || id == "WFED" || id == "MVNM" || id == "MVIN" || id == "GRP1")
    return Id3v2Fields::Text;
  if (id == "SYLT")
    return Id3v2Fields::Lyrics;
  if (id == "ETCO")
    return Id3v2Fields::Events;
  if (id == "CHAP")
    return Id3v2Fields::Chapter;
  return id == "CTOC" ? Id3v2Fields::Contents : Id3v2Fields::Other;
}

void KeepOnlyVersion(Id3v2Texts& texts) noexcept
{
  for (std::string* text : {&texts.Title, &texts.Artist, &texts.Album, &texts.Year, &texts.Comment,
                            &texts.AlbumArtist, &texts.Genre, &texts.Composer, &texts.Track, &texts.Disc})
    std::string().swap(*text);
  texts.Picture = false;
}

char* TagBytes::Resize(std::size_t size)
{
  if (size > capacity_) {
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    std::copy(data_.get(), data_.get() + size_, grown.get());
    data_ = std::move(grown);
    capacity_ = size;
  }
  size_ = size;
  return data_.get();
}

void TagBytes::Release() noexcept
{
  data_.reset();
  size_ = capacity_ = 0;
}

namespace {

using U32 = std::uint32_t;

// A header's size: four bytes of seven bits, checked by ReadId3v2Header.
U32 Synchsafe(const char* bytes)
{
  U32 sum = 0;
  for (int i = 0; i < 4; ++i)
    sum = (sum << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7Fu);
  return sum;
}

// Reads a tag's bytes, leaving out what no walk over them reads: the
// bodies of frames that are neither listed nor measured item by item (a
// picture, an object, private data), each kept as its header and one byte,
// and the padding but for its first byte. The walk then gives what it gives
// over the whole tag: its frames and caps are the same (no frame's fields are
// left out, and the bytes it measures stay under the field cap either way),
// and every byte it looks at is kept. That holds only for a tag whose frames
// follow each other soundly; any other is read whole:
// - whole-tag unsynchronisation in 2.2 and 2.3: the sizes count the bytes
//   once resynchronised, so a body's end in the file is known only once it
//   is read;
// - an extended header or a footer;
// - a frame that is damaged (TagLib's walk stops there, ours searches the
//   next one over any bytes), compressed or given a data length (whose
//   field may run past its frame), a chapter frame, or more frames than
//   the cap;
// - a 2.4 frame whose size TagLib's walk would read as an iTunes plain one,
//   which takes it past where the frames follow each other.
class TagReading {
public:
  TagReading(TagSource& source, const char* head, std::size_t length, TagBytes& tag)
    : source_(source), tag_(tag), version_(static_cast<unsigned char>(head[3])),
      flags_(static_cast<unsigned char>(head[5])), declared_(Synchsafe(head + 6)),
      headerSize_(version_ < 3 ? 6 : 10), length_(length)
  {
    std::copy(head, head + Id3v2HeaderSize, tag_.Resize(Id3v2HeaderSize));
  }

  // False when the tag is to be read whole.
  bool Compact()
  {
    if (declared_ == 0 || Id3v2HeaderSize + std::size_t{declared_} != length_ || (flags_ & 0x50) != 0 ||
        (version_ <= 3 && (flags_ & 0x80) != 0))
      return false;
    U32 position = 0;
    unsigned frames = 0;
    // A 2.4 frame's plain size, read as a synchsafe one unless no ID follows it.
    std::uint64_t plainEnd = 0; // 0: nothing to check
    while (declared_ >= headerSize_ && position < declared_ - headerSize_) {
      if (!Ensure(position + headerSize_))
        return false;
      if (plainEnd != 0 && !SizeHolds(plainEnd, position))
        return false;
      plainEnd = 0;
      if (At(position) == 0) {
        // Padding: the walk stops at its first byte.
        Cut(position + 1);
        Finish();
        return true;
      }
      const U32 idSize = version_ < 3 ? 3 : 4;
      char id[4];
      for (U32 i = 0; i < idSize; ++i) {
        id[i] = static_cast<char>(At(position + i));
        if (!IsId3v2IdCharacter(At(position + i)))
          return false;
      }
      const std::string_view name(id, idSize);
      const U32 size = FrameSize(position);
      const unsigned char flags = version_ < 3 ? 0 : At(position + 9);
      const bool packed = version_ == 3 ? (flags & 0x80) != 0 : version_ > 3 && (flags & 0x09) != 0;
      const Id3v2Fields kind = Id3v2FieldsOf(name);
      if (size == 0 || std::uint64_t{position} + headerSize_ + size > declared_ || packed ||
          kind == Id3v2Fields::Chapter || kind == Id3v2Fields::Contents || ++frames > Id3v2MaxFrames)
        return false;
      if (version_ > 3 && size > 127)
        plainEnd = std::uint64_t{position} + headerSize_ + PlainSize(position);
      const U32 next = position + headerSize_ + size;
      if (kind == Id3v2Fields::Other && name != "COMM" && name != "COM" && size >= SkippedAtLeast)
        Skip(position, size);
      position = next;
    }
    if (!Ensure(declared_))
      return false;
    if (plainEnd != 0 && !SizeHolds(plainEnd, position))
      return false;
    Finish();
    return true;
  }

  // The whole tag, or as much of it as the source has, after a Compact()
  // that gave up: what it read is kept unless it left bytes out.
  void Whole()
  {
    const std::size_t from = Id3v2HeaderSize + (removed_ == 0 ? readTo_ : 0);
    char* data = tag_.Resize(length_);
    const std::size_t got =
        from < length_ ? source_.ReadAt(static_cast<std::int64_t>(from), data + from, length_ - from) : 0;
    tag_.Resize(from + got);
  }

private:
  // The smallest body worth leaving out, and the first reads: most tags are
  // read in one, a cover's bytes after a first few KiB left unread.
  static constexpr U32 SkippedAtLeast = 512;
  static constexpr std::size_t FirstRead = 4096;
  static constexpr std::size_t ReadAfterSkip = 256;

  // The byte at `position` of the body, read already.
  unsigned char At(U32 position) const
  {
    return static_cast<unsigned char>(tag_.View()[Id3v2HeaderSize + position - removed_]);
  }

  U32 PlainSize(U32 position) const
  {
    return (U32{At(position + 4)} << 24) | (U32{At(position + 5)} << 16) | (U32{At(position + 6)} << 8) |
           U32{At(position + 7)};
  }

  // The size as FrameWalk reads it, but for iTunes' plain 2.4 sizes.
  U32 FrameSize(U32 position) const
  {
    if (version_ < 3)
      return (U32{At(position + 3)} << 16) | (U32{At(position + 4)} << 8) | U32{At(position + 5)};
    const U32 plain = PlainSize(position);
    if (version_ == 3 || (plain & 0x80808080u) != 0)
      return plain;
    return (U32{At(position + 4)} << 21) | (U32{At(position + 5)} << 14) | (U32{At(position + 6)} << 7) |
           U32{At(position + 7)};
  }

  // Reads the body up to `to` (past it when it can: reads grow as a tag
  // goes on); false when the source ends first.
  bool Ensure(std::uint64_t to)
  {
    to = std::min<std::uint64_t>(to, declared_);
    if (to <= readTo_)
      return true;
    const std::uint64_t end = std::min<std::uint64_t>(declared_, std::max<std::uint64_t>(to, readTo_ + chunk_));
    const std::size_t count = static_cast<std::size_t>(end - readTo_);
    const std::size_t kept = tag_.Size();
    char* data = tag_.Resize(kept + count);
    const std::size_t got = source_.ReadAt(static_cast<std::int64_t>(Id3v2HeaderSize + readTo_), data + kept, count);
    if (got != count)
      return false;
    readTo_ = static_cast<U32>(end);
    chunk_ *= 2;
    return true;
  }

  // Leaves out all but the first byte of the body of the frame at `position`,
  // its header made to declare that one byte.
  void Skip(U32 position, U32 size)
  {
    const U32 body = position + headerSize_;
    char* data = tag_.Resize(tag_.Size());
    char* sizeBytes = data + Id3v2HeaderSize + (position - removed_) + (version_ < 3 ? 3 : 4);
    const std::size_t sizeLength = version_ < 3 ? 3 : 4;
    std::fill(sizeBytes, sizeBytes + sizeLength, '\0');
    sizeBytes[sizeLength - 1] = 1;
    const U32 end = body + size;
    if (end < readTo_) {
      // Its end read already: what follows moves up.
      char* from = data + Id3v2HeaderSize + (end - removed_);
      char* to = data + Id3v2HeaderSize + (body + 1 - removed_);
      std::copy(from, data + tag_.Size(), to);
      tag_.Resize(tag_.Size() - (size - 1));
    } else {
      // The rest unread: it is skipped.
      if (body >= readTo_) {
        tag_.Resize(tag_.Size() + 1);
      } else {
        tag_.Resize(Id3v2HeaderSize + (body + 1 - removed_));
      }
      readTo_ = end;
      chunk_ = ReadAfterSkip;
    }
    data = tag_.Resize(tag_.Size());
    data[Id3v2HeaderSize + (body - removed_)] = '\0';
    removed_ += size - 1;
  }

  // Keeps the body's bytes up to `end`, read already.
  void Cut(U32 end) { tag_.Resize(Id3v2HeaderSize + (end - removed_)); }

  // Whether TagLib's walk keeps the declared size of a 2.4 frame that
  // ends at `next`: it does when an ID of four capitals or digits follows
  // it, else it takes the size as a plain one (ending at `plainEnd`) when
  // an ID follows that.
  bool SizeHolds(std::uint64_t plainEnd, U32 next) { return Id4At(next) || !Id4At(plainEnd); }

  // Whether the four bytes at `at` of the body, at or past the frame being
  // read, are a frame ID: from what was read, else from the source.
  bool Id4At(std::uint64_t at)
  {
    if (at + 4 > declared_)
      return false;
    char id[4];
    if (at + 4 <= readTo_) {
      for (std::size_t i = 0; i < 4; ++i)
        id[i] = static_cast<char>(At(static_cast<U32>(at + i)));
    } else if (source_.ReadAt(static_cast<std::int64_t>(Id3v2HeaderSize + at), id, 4) != 4) {
      return false;
    }
    return std::all_of(id, id + 4, [](char c) { return IsId3v2IdCharacter(static_cast<unsigned char>(c)); });
  }

  // The header's size made that of the bytes kept.
  void Finish()
  {
    const std::size_t body = tag_.Size() - Id3v2HeaderSize;
    char* data = tag_.Resize(tag_.Size());
    for (int i = 0; i < 4; ++i)
      data[6 + i] = static_cast<char>((body >> (7 * (3 - i))) & 0x7F);
  }

  TagSource& source_;
  TagBytes& tag_;
  const int version_;
  const unsigned flags_;
  const U32 declared_;
  const U32 headerSize_;
  const std::size_t length_;
  // Of the body: read or skipped up to readTo_, of which removed_ bytes
  // are left out; the bytes from the last one left out are held at
  // Id3v2HeaderSize + position - removed_.
  U32 readTo_ = 0;
  U32 removed_ = 0;
  std::size_t chunk_ = FirstRead;
};

} // namespace

void ReadId3v2Tag(TagSource& source, const char* head, std::size_t length, TagBytes& tag)
{
  tag.Clear();
  TagReading reading(source, head, length, tag);
  if (!reading.Compact())
    reading.Whole();
}

namespace {

class FileSource final : public TagSource {
public:
  explicit FileSource(ReadOnlyFile& file) : file_(file) {}
  std::size_t ReadAt(std::int64_t position, char* out, std::size_t length) override
  {
    file_.Seek(position);
    return file_.Read(out, length);
  }

private:
  ReadOnlyFile& file_;
};

} // namespace

int ReadId3v2Bytes(ReadOnlyFile& file, std::int64_t fileSize, TagBytes& tag, TagAdmission admit, void* context,
                   std::int64_t* declared)
{
  tag.Clear();
  if (declared != nullptr)
    *declared = 0;
  if (fileSize < static_cast<std::int64_t>(Id3v2HeaderSize))
    return 0;
  char head[Id3v2HeaderSize];
  file.Seek(0);
  if (file.Read(head, sizeof head) != sizeof head)
    return 0;
  std::optional<Id3v2Header> header = ReadId3v2Header(head, sizeof head);
  if (!header)
    return 0;
  if (declared != nullptr)
    *declared = header->TagSize;
  // As declared, cut at the limit and at the end of the file.
  const std::int64_t length =
      std::min({header->TagSize, static_cast<std::int64_t>(Id3v2HeaderSize + Id3v2BodyLimit), fileSize});
  if (admit != nullptr && !admit(static_cast<std::size_t>(length), context))
    return -1;
  FileSource source(file);
  ReadId3v2Tag(source, head, static_cast<std::size_t>(length), tag);
  return header->MajorVersion;
}

} // namespace melvanta
