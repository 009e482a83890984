#include "formats/id3v2.h"

#include "list/tag_values.h"

#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

#include <taglib/tdebuglistener.h>
#include <taglib/tstring.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace melvanta {

namespace {

// Zero bytes after what was read: a tag cut short by the end of the file or
// by the limit then ends in what reads as padding.
constexpr std::size_t ZeroTail = 16;

// What one tag may cost the walk. A frame that passes a cap is skipped; the
// frames around it are listed. The caps were set when TagLib read the tags
// (some hundred bytes a frame, four bytes a character) and are kept, so
// that the same tags give the same rows.
// Real tags hold tens of frames (a podcast's chapters a few hundred).
constexpr unsigned MaxFrames = Id3v2MaxFrames;
// A compressed frame (ID3v2.3 and 2.4; few taggers write one) holds a text,
// lyrics or a small picture, whatever size it declares.
constexpr std::size_t MaxInflated = std::size_t{1} << 20;
// Each compressed frame is inflated once to be measured, once to be read.
constexpr unsigned MaxCompressedFrames = 64;
// Chapter frames (CHAP, CTOC) hold frames, which the walk reads by recursion.
constexpr int MaxNesting = 4;
// The values of text frames, the lines of synchronised lyrics and the timed
// events of a tag. A real tag has a few values a frame and lyrics of some
// hundred lines.
constexpr std::size_t MaxItems = 32768;
// The bytes of the frames' fields. They are the tag's own bytes but for
// inflated frames and for a data length indicator that takes a field over
// the next frames: twice the most a tag holds.
constexpr std::size_t MaxFieldBytes = 2 * Id3v2BodyLimit;

using U32 = std::uint32_t; // the walk's offsets and sizes, as TagLib 1.13 wraps them

// Bytes as TagLib's walk sees them: `real`, then `zeros` zero bytes.
struct Bytes {
  std::string_view Real;
  std::size_t Zeros = 0;

  std::size_t Size() const { return Real.size() + Zeros; }
  unsigned char At(std::size_t i) const { return i < Real.size() ? static_cast<unsigned char>(Real[i]) : 0; }
  // ByteVector::mid(): both ends held to the bytes there are.
  Bytes Mid(std::size_t index, std::size_t length = std::numeric_limits<std::size_t>::max()) const
  {
    index = std::min(index, Size());
    length = std::min(length, Size() - index);
    Bytes part;
    if (index < Real.size())
      part.Real = Real.substr(index, std::min(length, Real.size() - index));
    part.Zeros = length - part.Real.size();
    return part;
  }
};

U32 BigEndian(const Bytes& b, std::size_t at)
{
  return (U32{b.At(at)} << 24) | (U32{b.At(at + 1)} << 16) | (U32{b.At(at + 2)} << 8) | U32{b.At(at + 3)};
}

// SynchData::toUInt() of at most four bytes: synchsafe, else a plain integer.
U32 SynchSafe(const Bytes& b)
{
  const std::size_t count = std::min<std::size_t>(b.Size(), 4);
  U32 sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (b.At(i) & 0x80)
      return BigEndian(b, 0); // missing bytes count as zeros, as TagLib pads them
    sum |= U32{b.At(i) & 0x7Fu} << ((count - 1 - i) * 7);
  }
  return sum;
}

bool IsIdCharacter(unsigned char c) { return IsId3v2IdCharacter(c); }

bool IsValidFrameId(const Bytes& id)
{
  if (id.Size() != 4)
    return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (!IsIdCharacter(id.At(i)))
      return false;
  return true;
}

// SynchData::decode(): each FF 00 becomes FF.
std::string Resynchronised(const Bytes& b)
{
  std::string out;
  out.reserve(b.Size());
  const std::size_t size = b.Size();
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = b.At(i);
    out += static_cast<char>(c);
    if (c == 0xFF && i + 1 < size && b.At(i + 1) == 0)
      ++i;
  }
  return out;
}

std::size_t DelimiterOf(unsigned char encoding) { return encoding == 1 || encoding == 2 || encoding == 4 ? 2 : 1; }
std::size_t AlignOf(unsigned char encoding) { return encoding == 0 || encoding == 3 ? 1 : 2; }

// Where the delimiter is found at `from` or a multiple of `align` bytes
// after it; npos when nowhere.
std::size_t FindDelimiter(const Bytes& data, std::size_t from, std::size_t delimiter, std::size_t align)
{
  for (std::size_t i = from; i + delimiter <= data.Size(); i += align)
    if (data.At(i) == 0 && (delimiter == 1 || data.At(i + 1) == 0))
      return i;
  return std::string_view::npos;
}

// The strings of a text frame's field (of two bytes or more) after its
// encoding byte: the zeros at its end dropped, but for what keeps a UTF-16
// field's length even.
Bytes TextOfField(const Bytes& field)
{
  const std::size_t align = AlignOf(field.At(0));
  std::size_t length = field.Size() - 1;
  while (length > 0 && field.At(length) == 0)
    --length;
  while (length % align != 0)
    ++length;
  return field.Mid(1, length);
}

struct Inflation {
  std::size_t Produced = 0; // up to the cap and a little more
  std::size_t Consumed = 0; // of the input, once the stream has ended
  bool Failed = false;      // TagLib then gives nothing
  bool Ended = false;       // the stream's end was found
};

// What zlib::decompress() inflates of `input` before it stops, counted
// until it passes `cap`; the bytes go to `out` when asked for.
Inflation Inflate(const Bytes& input, std::size_t cap, std::string* out)
{
  Inflation result;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    result.Failed = true;
    return result;
  }
  static const unsigned char zeros[ZeroTail] = {};
  std::size_t zerosLeft = input.Zeros;
  bool realGiven = false;
  unsigned char chunk[16384];
  for (;;) {
    if (stream.avail_in == 0) {
      if (!realGiven && !input.Real.empty()) {
        // Bytef is unsigned char; zlib reads its input without writing it.
        stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(input.Real.data()));
        stream.avail_in = static_cast<uInt>(input.Real.size());
      } else if (zerosLeft > 0) {
        const std::size_t n = std::min(zerosLeft, sizeof zeros);
        stream.next_in = const_cast<Bytef*>(zeros);
        stream.avail_in = static_cast<uInt>(n);
        zerosLeft -= n;
      }
      realGiven = true;
    }
    const bool lastInput = realGiven && zerosLeft == 0;
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int code = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = sizeof chunk - stream.avail_out;
    result.Produced += got;
    if (code == Z_STREAM_ERROR || code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR) {
      result.Failed = true;
      break;
    }
    if (out != nullptr && result.Produced <= cap)
      out->append(reinterpret_cast<const char*>(chunk), got);
    if (code == Z_STREAM_END) {
      result.Ended = true;
      result.Consumed = stream.total_in;
    }
    if (result.Produced > cap || code == Z_STREAM_END || (stream.avail_in == 0 && lastInput && stream.avail_out != 0))
      break;
  }
  inflateEnd(&stream);
  return result;
}

// A top-level frame as TagLib's walk finds it: where it starts in the body
// and the size TagLib takes for it.
struct FoundFrame {
  U32 Position;
  U32 Size;
  bool OwnBytes; ///< TagLib reads its fields from its own bytes only
};

// What frames cost TagLib as it reads them.
struct Cost {
  unsigned Frames = 0;
  unsigned Compressed = 0;
  std::size_t Items = 0;
  std::size_t FieldBytes = 0;

  Cost& operator+=(const Cost& other)
  {
    Frames += other.Frames;
    Compressed += other.Compressed;
    Items += other.Items;
    FieldBytes += other.FieldBytes;
    return *this;
  }
  bool Over() const
  {
    return Frames > MaxFrames || Compressed > MaxCompressedFrames || Items > MaxItems || FieldBytes > MaxFieldBytes;
  }
};

// Follows TagLib's own walk over a tag's frames (ID3v2::Tag::parse(),
// FrameFactory::createFrame(), the chapter frames' parseFields()) without
// building them, to find the frames that give the listed texts and what
// each would cost TagLib. Where TagLib stops at a damaged frame (a size of
// zero, an ID that is not four capitals or digits) the walk goes on past
// it, as other readers do: such a frame and one past a cap are left out of
// what TagLib is handed, and the frames after them are read.
class FrameWalk {
public:
  // `more`: the frames of the catalogue's further fields are listed too,
  // and a picture frame is looked for.
  // `guess`: the texts declared ISO-8859-1 are read in the code page
  // guessed for each.
  FrameWalk(int version, bool unsynchronised, bool more, bool guess)
    : version_(version), unsynchronised_(unsynchronised), more_(more), guess_(guess)
  {
  }

  // Walks `body` (as TagLib's parse() has it, resynchronised): the frames
  // that may give a listed text go to `listed`, within the caps.
  void Walk(const Bytes& body, bool extendedHeader, bool footer, std::vector<FoundFrame>& listed)
  {
    const U32 size = static_cast<U32>(body.Size());
    U32 position = 0;
    U32 length = size;
    if (extendedHeader) {
      const U32 extended = SynchSafe(body.Mid(0, 4));
      if (extended <= size) {
        position += extended;
        length -= extended;
      }
    }
    if (footer && 10 <= length)
      length -= 10;
    const U32 headerSize = HeaderSize();
    Cost listedCost;
    while (length >= headerSize && position < length - headerSize) {
      if (body.At(position) == 0)
        break; // padding
      const Bytes data = body.Mid(position);
      const bool isListed = IsListed(data);
      // Past the caps of the whole tag, only what TagLib may be handed is
      // measured (the whole tag will not be), and that only while those
      // frames are under the caps, so that a flood of compressed frames
      // is inflated a bounded number of times.
      const bool listedRoom = isListed && listedCost.Compressed < MaxCompressedFrames && !listedCost.Over();
      measure_ = listedRoom || !wholeOver_;
      cost_ = {};
      over_ = false;
      const U32 frameSize = Frame(data, 0);
      if (frameSize == 0) {
        skipped_ = true;
        const std::size_t next = NextFrame(body, position, length);
        if (next == std::string_view::npos)
          break;
        position = static_cast<U32>(next);
        continue;
      }
      if (!over_) {
        wholeCost_ += cost_;
        wholeOver_ = wholeOver_ || wholeCost_.Over();
      }
      if (more_ && IsPicture(data))
        picture_ = true;
      Cost withThis = listedCost;
      withThis += cost_;
      if (listedRoom && !over_ && !withThis.Over()) {
        listedCost = withThis;
        const bool own = ReadsItsOwnBytes(data, frameSize);
        listed.push_back({position, frameSize, own});
        if (!own)
          ownBytes_ = false;
        if (NeedsByteOrder(data) || NeedsGuess(data))
          rewrite_ = true;
      } else if (isListed || over_) {
        skipped_ = true;
      }
      position += frameSize + headerSize;
    }
  }

  // Whether TagLib may read the whole tag as it stands and give the same:
  // no frame was left out, none passes a cap, every listed frame reads only
  // its own bytes (else what it reads past its end must be as in the tag)
  // and none needs its text rewritten.
  bool WholeTagReadsTheSame() const { return !skipped_ && !wholeOver_ && !rewrite_; }
  bool ListedReadTheirOwnBytes() const { return ownBytes_; }

  // Whether a top-level picture frame (APIC, 2.2's PIC) is there; its bytes
  // are never read.
  bool SawPicture() const { return picture_; }

  U32 HeaderSize() const { return version_ < 3 ? 6 : 10; }
  int Version() const { return version_; }
  bool Unsynchronised() const { return unsynchronised_; }
  bool SynchsafeSizes() const { return version_ > 3; }

  // Whether the listed frame at the start of `data` holds UTF-16 texts
  // without a byte-order mark, which TagLib reads as nothing and other
  // readers as little-endian: a plain text or comment frame (not
  // compressed, encrypted or unsynchronised, so that its text can be
  // rewritten in place) whose strings start without one.
  bool NeedsByteOrder(const Bytes& data) const
  {
    const std::size_t header = HeaderSize();
    if (!Rewritable(data) || data.At(header) != 1)
      return false;
    const std::string_view id = Id(data);
    const std::size_t end = header + FrameSize(data);
    const auto bom = [&](std::size_t at) {
      return at + 2 <= end && ((data.At(at) == 0xFF && data.At(at + 1) == 0xFE) || (data.At(at) == 0xFE && data.At(at + 1) == 0xFF));
    };
    if (id[0] == 'T' && id != "TXX" && id != "TXXX")
      return end >= header + 3 && !bom(header + 1);
    if (id != "COM" && id != "COMM")
      return false;
    // The description, then the text after its two zero bytes.
    const std::size_t description = header + 4;
    if (bom(description))
      return false;
    for (std::size_t at = description; at + 2 <= end; at += 2)
      if (data.At(at) == 0 && data.At(at + 1) == 0)
        return !bom(at + 2);
    return false;
  }

  // Whether the listed frame at the start of `data` is a plain text or
  // comment frame declared ISO-8859-1 whose code page is to be guessed.
  bool NeedsGuess(const Bytes& data) const
  {
    if (!guess_ || !Rewritable(data) || data.At(HeaderSize()) != 0)
      return false;
    const std::string_view id = Id(data);
    return (id[0] == 'T' && id != "TXX" && id != "TXXX") || id == "COM" || id == "COMM";
  }

  // A frame whose bytes TagLib reads as they stand: not compressed,
  // encrypted or unsynchronised, and without a data length indicator.
  bool Rewritable(const Bytes& data) const
  {
    if (version_ > 3)
      return !unsynchronised_ && (data.At(9) & 0x0F) == 0;
    return version_ < 3 || (data.At(9) & 0xC0) == 0;
  }

  // Where the text of a frame for which NeedsByteOrder() holds starts.
  std::size_t TextStart(const Bytes& data) const { return HeaderSize() + (Id(data)[0] == 'T' ? 1 : 4); }

  // The size a frame's header declares, as TagLib reads it but for
  // iTunes' plain 2.4 sizes.
  U32 FrameSize(const Bytes& data) const
  {
    if (version_ < 3)
      return (U32{data.At(3)} << 16) | (U32{data.At(4)} << 8) | U32{data.At(5)};
    return version_ == 3 ? BigEndian(data, 4) : SynchSafe(data.Mid(4, 4));
  }

  // Where the walk goes on after bytes TagLib makes no frame of at
  // `position`: past them when their size is known and ends where a frame
  // or the padding starts, else at the next bytes that read as a frame;
  // npos when none follows.
  std::size_t NextFrame(const Bytes& body, U32 position, U32 length) const
  {
    const std::uint64_t headerSize = HeaderSize();
    const std::uint64_t past = position + headerSize + FrameSize(body.Mid(position));
    if (past <= length && MayStartFrame(body, past, length))
      return past;
    for (std::uint64_t at = position + 1; at + headerSize <= length; ++at)
      if (LooksLikeFrame(body, at, length))
        return at;
    return std::string_view::npos;
  }

  // A frame ID, a size that is not zero and fits, and after it the end, the
  // padding or what may be another frame's ID (letters or digits of either
  // case, so that a frame before a damaged one is still found).
  bool LooksLikeFrame(const Bytes& body, std::uint64_t at, std::uint64_t length) const
  {
    const std::size_t idSize = version_ < 3 ? 3 : 4;
    for (std::size_t i = 0; i < idSize; ++i)
      if (!IsIdCharacter(body.At(at + i)))
        return false;
    const std::uint64_t size = FrameSize(body.Mid(at));
    const std::uint64_t end = at + HeaderSize() + size;
    return size != 0 && end <= length && MayStartFrame(body, end, length);
  }

  bool MayStartFrame(const Bytes& body, std::uint64_t at, std::uint64_t length) const
  {
    const std::size_t idSize = version_ < 3 ? 3 : 4;
    if (at + idSize > length || body.At(at) == 0)
      return true;
    for (std::size_t i = 0; i < idSize; ++i) {
      const unsigned char c = body.At(at + i);
      if (!IsIdCharacter(c) && !(c >= 'a' && c <= 'z'))
        return false;
    }
    return true;
  }

  // Whether the frame at the start of `data` may become one the texts are
  // taken from (TIT2, TPE1, TALB, TDRC, TYER, COMM) or one TagLib joins to
  // a 2.3 TDRC (TDAT, TIME), by the IDs TagLib gives those names from: 2.2's
  // (also in 2.3 tags, with a fourth byte of zero), TYER (TDRC in 2.3),
  // TRDC (TDRC in 2.4), and each name itself, as an encrypted frame keeps
  // the ID it has.
  bool IsListed(const Bytes& data) const
  {
    const std::string_view id = Id(data);
    if (id.size() == 3)
      return id == "TT2" || id == "TP1" || id == "TAL" || id == "TYE" || id == "TRD" || id == "COM" ||
             (more_ && (id == "TP2" || id == "TCO" || id == "TCM" || id == "TRK" || id == "TPA"));
    return id == "TIT2" || id == "TPE1" || id == "TALB" || id == "TDRC" || id == "TRDC" || id == "TYER" ||
           id == "COMM" || id == "TDAT" || id == "TIME" ||
           (more_ && (id == "TPE2" || id == "TCON" || id == "TCOM" || id == "TRCK" || id == "TPOS"));
  }

  bool IsPicture(const Bytes& data) const
  {
    const std::string_view id = Id(data);
    return id == (id.size() == 3 ? "PIC" : "APIC");
  }

  std::string_view Id(const Bytes& data) const
  {
    return data.Real.substr(0, version_ < 3 || (version_ == 3 && data.At(3) == 0) ? 3 : 4);
  }

  // Whether TagLib reads the fields of the frame of `size` at the start of
  // `data` from its own bytes only (ID3v2 Frame::fieldData()). Past its end
  // it reads as many bytes as a data length indicator (or an encrypted
  // frame's compressed length) declares, and a compressed stream until it
  // ends, unless it reads a resynchronised copy of the frame; a frame
  // reaching the end of the tag has nothing after it.
  bool ReadsItsOwnBytes(const Bytes& data, U32 size) const
  {
    if (version_ < 3 || HeaderSize() + std::size_t{size} >= data.Size())
      return true;
    const unsigned char flags = data.At(9);
    const bool compressed = version_ == 3 ? flags & 0x80 : flags & 0x08;
    const bool encrypted = version_ == 3 ? flags & 0x40 : flags & 0x04;
    const bool dataLength = version_ > 3 && (flags & 0x01);
    if (version_ > 3 && (unsynchronised_ || (flags & 0x02)))
      return true;
    if (!compressed && !dataLength)
      return true;
    if (size < 4)
      return false;
    if (compressed && !encrypted)
      return topInflation_.Ended && topInflation_.Consumed <= size - 4;
    return SynchSafe(data.Mid(HeaderSize(), 4)) <= size - 4;
  }

  // createFrame() for the frame at the start of `data`: its size, 0 when
  // TagLib makes no frame of it (and stops).
  U32 Frame(const Bytes& data, int depth)
  {
    const U32 headerSize = HeaderSize();
    if (data.Size() < headerSize)
      return 0;
    U32 size = 0;
    bool compressed = false;
    bool encrypted = false;
    bool unsynchronised = false;
    bool dataLength = false;
    std::size_t idSize = version_ < 3 ? 3 : 4;
    if (version_ < 3) {
      size = (U32{data.At(3)} << 16) | (U32{data.At(4)} << 8) | U32{data.At(5)};
    } else if (version_ == 3) {
      size = BigEndian(data, 4);
      compressed = data.At(9) & 0x80;
      encrypted = data.At(9) & 0x40;
      if (data.At(3) == 0)
        idSize = 3; // iTunes writes 2.2 frames into 2.3 tags
    } else {
      size = SynchSafe(data.Mid(4, 4));
      // iTunes writes 2.4 frames with 2.3 sizes.
      if (size > 127 && !IsValidFrameId(data.Mid(static_cast<U32>(size + 10), 4))) {
        const U32 plain = BigEndian(data, 4);
        if (IsValidFrameId(data.Mid(static_cast<U32>(plain + 10), 4)))
          size = plain;
      }
      compressed = data.At(9) & 0x08;
      encrypted = data.At(9) & 0x04;
      unsynchronised = data.At(9) & 0x02;
      dataLength = data.At(9) & 0x01;
    }
    if (size <= (dataLength ? 4u : 0u) || size > data.Size())
      return 0;
    for (std::size_t i = 0; i < idSize; ++i)
      if (!IsIdCharacter(data.At(i)))
        return 0;
    if (++cost_.Frames > MaxFrames) {
      over_ = true;
      return size;
    }
    if (depth == 0)
      topInflation_ = {};
    if (!measure_)
      return size;
    if (encrypted)
      return size; // kept unread
    const Fields kind = KindOf(data.Real.substr(0, idSize));
    const bool resynchronise = version_ > 3 && (unsynchronised_ || unsynchronised);
    if (!compressed && kind == Fields::Other) {
      // A data length may take the field past the frame, over the next ones.
      cost_.FieldBytes += !dataLength || resynchronise
                         ? size
                         : data.Mid(headerSize + 4, SynchSafe(data.Mid(headerSize, 4))).Size();
      if (cost_.FieldBytes > MaxFieldBytes)
        over_ = true;
      return size;
    }

    // The frame's bytes as its fields are read from them.
    Bytes frame = data;
    std::string resynchronised;
    if (resynchronise) {
      resynchronised = std::string(data.Real.substr(0, headerSize));
      resynchronised += Resynchronised(data.Mid(headerSize, size));
      frame = Bytes{resynchronised, 0};
    }
    Bytes content;
    std::string inflated;
    if (compressed) {
      const std::size_t offset = headerSize + 4;
      if (frame.Size() > offset) {
        if (++cost_.Compressed > MaxCompressedFrames) {
          over_ = true;
          return size;
        }
        const Inflation inflation =
            Inflate(frame.Mid(offset), MaxInflated, kind == Fields::Other ? nullptr : &inflated);
        if (depth == 0)
          topInflation_ = inflation;
        cost_.FieldBytes += inflation.Produced;
        if (inflation.Produced > MaxInflated) {
          over_ = true;
          return size;
        }
        if (!inflation.Failed)
          content = Bytes{inflated, 0};
      }
    } else {
      const std::size_t offset = headerSize + (dataLength ? 4 : 0);
      content = frame.Mid(offset, dataLength ? SynchSafe(frame.Mid(headerSize, 4)) : size);
      cost_.FieldBytes += content.Size();
    }
    if (cost_.FieldBytes > MaxFieldBytes) {
      over_ = true;
      return size;
    }
    switch (kind) {
    case Fields::Text:
      cost_.Items += ValueCount(content);
      break;
    case Fields::Lyrics:
      cost_.Items += LyricLines(content);
      break;
    case Fields::Events:
      cost_.Items += content.Size() > 5 ? (content.Size() - 1) / 5 : 0;
      break;
    case Fields::Chapter:
    case Fields::Contents:
      if (depth + 1 > MaxNesting)
        over_ = true;
      else
        Embedded(content, kind == Fields::Chapter, depth + 1);
      break;
    case Fields::Other:
      break;
    }
    if (cost_.Items > MaxItems)
      over_ = true;
    return size;
  }

  using Fields = Id3v2Fields;
  static Fields KindOf(std::string_view id) { return Id3v2FieldsOf(id); }

  // The values a text frame's parseFields() splits its field into.
  static std::size_t ValueCount(const Bytes& field)
  {
    if (field.Size() < 2)
      return 0;
    const unsigned char encoding = field.At(0);
    const std::size_t align = AlignOf(encoding);
    const Bytes text = TextOfField(field);
    const std::size_t delimiter = DelimiterOf(encoding);
    std::size_t values = 1;
    for (std::size_t at = FindDelimiter(text, 0, delimiter, align); at != std::string_view::npos && values <= MaxItems;
         at = FindDelimiter(text, at + delimiter, delimiter, align))
      ++values;
    return values;
  }

  // The lines SynchronizedLyricsFrame::parseFields() reads: each a text up
  // to a delimiter, when there is one, and four bytes of time.
  static std::size_t LyricLines(const Bytes& field)
  {
    const std::size_t end = field.Size();
    if (end < 7)
      return 0;
    const std::size_t delimiter = DelimiterOf(field.At(0));
    std::size_t at = FindDelimiter(field, 6, delimiter, delimiter);
    if (at == std::string_view::npos)
      return 0;
    std::size_t position = at + delimiter;
    std::size_t lines = 0;
    while (position < end && lines <= MaxItems) {
      if (at != std::string_view::npos) {
        at = FindDelimiter(field, position, delimiter, delimiter);
        if (at != std::string_view::npos)
          position = at + delimiter;
      }
      if (position + 4 > end)
        break;
      if (at == std::string_view::npos) // no more delimiters: four bytes a line
        return lines + (end - position) / 4;
      position += 4;
      ++lines;
    }
    return lines;
  }

  // Where readStringField() leaves `position`: past the next zero byte, or
  // where it was when there is none.
  static U32 PastString(const Bytes& data, U32 position)
  {
    for (std::size_t i = position; i < data.Size(); ++i)
      if (data.At(i) == 0)
        return static_cast<U32>(i + 1);
    return position;
  }

  // The frames of a CHAP or CTOC frame's `data`.
  void Embedded(const Bytes& data, bool chap, int depth)
  {
    U32 size = static_cast<U32>(data.Size());
    if (size < (chap ? 18u : 6u))
      return;
    U32 position = PastString(data, 0);
    if (chap) {
      position += 16; // start and end times and offsets
    } else {
      ++position; // flags
      const unsigned entries = data.At(position++);
      for (unsigned i = 0; i < entries; ++i)
        position = PastString(data, position);
    }
    size -= position;
    const U32 headerSize = HeaderSize();
    if (size < headerSize)
      return;
    for (U32 at = 0; at < size - headerSize;) {
      const U32 frameSize = Frame(data.Mid(static_cast<U32>(position + at)), depth);
      if (frameSize == 0 || over_)
        return;
      at += frameSize + headerSize;
    }
  }

  const int version_;
  const bool unsynchronised_;
  const bool more_;
  const bool guess_;
  bool picture_ = false;
  Cost cost_;      // of the top-level frame being walked, its chapters' frames in it
  Cost wholeCost_; // of the frames the walk has passed
  bool wholeOver_ = false;
  bool measure_ = true;
  bool skipped_ = false;
  bool rewrite_ = false;
  bool over_ = false; // the frame being walked passes a cap on its own
  Inflation topInflation_; // of the last top-level frame
  bool ownBytes_ = true;
};

// A text as UTF-16 code units, as the readers of ID3v2 have long kept it:
// pairs for what lies past U+FFFF, and a lone surrogate where the bytes
// hold one.
using Units = std::u16string;

// Bytes that are not strict UTF-8 (a bad or missing byte, an overlong form,
// a surrogate, past U+10FFFF) give no text at all.
void DecodeUtf8(const Bytes& bytes, Units& out)
{
  const std::size_t size = bytes.Size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes.At(i);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > size) {
      out.clear();
      return;
    }
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char c = bytes.At(i + k);
      if ((c >> 6) != 0x2) {
        out.clear();
        return;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    const std::size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (shortest != length || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.clear();
      return;
    }
    if (cp > 0xFFFF) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
}

// The text of `bytes` declared in encoding `encoding` (an ID3v2 encoding
// byte; 4, never written, is UTF-16LE and any larger one UTF-16BE), ended at
// its first zero character. UTF-16 (1) starts with a byte-order mark, else
// gives nothing.
void DecodeText(const Bytes& bytes, unsigned char encoding, Units& out)
{
  out.clear();
  out.reserve(encoding == 0 || encoding == 3 ? bytes.Size() : bytes.Size() / 2);
  if (encoding == 0) {
    for (const char c : bytes.Real)
      out += static_cast<char16_t>(static_cast<unsigned char>(c));
    out.append(bytes.Zeros, u'\0');
  } else if (encoding == 3) {
    DecodeUtf8(bytes, out);
  } else {
    std::size_t at = 0;
    bool little = encoding == 4;
    if (encoding == 1) {
      if (bytes.Size() < 2)
        return;
      const unsigned mark = bytes.At(0) | (unsigned{bytes.At(1)} << 8);
      if (mark != 0xFEFF && mark != 0xFFFE)
        return;
      little = mark == 0xFEFF;
      at = 2;
    }
    for (; at + 2 <= bytes.Size(); at += 2)
      out += static_cast<char16_t>(little ? bytes.At(at) | (unsigned{bytes.At(at + 1)} << 8)
                                          : (unsigned{bytes.At(at)} << 8) | bytes.At(at + 1));
  }
  const std::size_t zero = out.find(u'\0');
  if (zero != Units::npos)
    out.resize(zero);
}

// The values of a text frame's field: its encoding byte, then strings
// apart by delimiters, the zeros at its end dropped and empty strings
// skipped. A UTF-16 value without a byte-order mark after the first takes
// the first one's byte order.
void TextValues(const Bytes& field, std::vector<Units>& values)
{
  values.clear();
  if (field.Size() < 2)
    return;
  const unsigned char encoding = field.At(0);
  const std::size_t align = AlignOf(encoding);
  const Bytes text = TextOfField(field);
  const std::size_t delimiter = DelimiterOf(encoding);
  unsigned firstMark = 0;
  bool first = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = FindDelimiter(text, start, delimiter, align);
    const std::size_t end = at == std::string_view::npos ? text.Size() : at;
    if (end > start) {
      const Bytes value = text.Mid(start, end - start);
      unsigned char own = encoding;
      if (encoding == 1) {
        const unsigned mark = (unsigned{value.At(0)} << 8) | (value.Size() > 1 ? value.At(1) : 0);
        if (first)
          firstMark = mark;
        else if (mark != 0xFEFF && mark != 0xFFFE)
          own = firstMark == 0xFEFF ? 2 : firstMark == 0xFFFE ? 4 : 1;
      }
      values.emplace_back();
      DecodeText(value, own, values.back());
    }
    // The first string, even an empty one, sets the byte order.
    first = false;
    if (at == std::string_view::npos)
      break;
    start = at + delimiter;
    if (start >= text.Size())
      break;
  }
}

// A comment frame's field: encoding, language, then a description and the
// text after the delimiter that ends it; without that delimiter, or with
// nothing after it, both are empty.
void CommentStrings(const Bytes& field, Units& description, Units& text)
{
  description.clear();
  text.clear();
  if (field.Size() < 5)
    return;
  const unsigned char encoding = field.At(0);
  const Bytes rest = field.Mid(4);
  const std::size_t delimiter = DelimiterOf(encoding);
  const std::size_t at = FindDelimiter(rest, 0, delimiter, AlignOf(encoding));
  if (at == std::string_view::npos || at + delimiter >= rest.Size())
    return;
  DecodeText(rest.Mid(0, at), encoding, description);
  DecodeText(rest.Mid(at + delimiter), encoding, text);
}

bool SameText(const Units& text, std::string_view ascii)
{
  if (text.size() != ascii.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != static_cast<unsigned char>(ascii[i]))
      return false;
  return true;
}

// A whole text that reads as a decimal integer, blanks and a sign before
// it allowed; nothing when it does not, or is far out of a byte's range.
std::optional<int> SmallInteger(const Units& text)
{
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i == text.size())
    return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
    value = std::min<long>(value * 10 + (text[i] - '0'), 1'000'000);
  }
  return static_cast<int>(negative ? -value : value);
}

// TCON's values with genre references taken apart: "(13)(17)Rock" gives
// 13, 17 and Rock; a number is dropped when the text after it is its name,
// and so is anything in brackets that is neither a number from 0 to 255
// nor RX or CR.
void SplitGenres(std::vector<Units>& values)
{
  std::vector<Units> split;
  for (Units s : values) {
    std::size_t end = 0;
    while (!s.empty() && s[0] == u'(' && (end = s.find(u')', 1)) != Units::npos) {
      Units code = s.substr(1, end - 1);
      s.erase(0, end + 1);
      const std::optional<int> number = SmallInteger(code);
      if ((number && *number >= 0 && *number <= 255 && !SameText(s, Id3v1GenreName(*number))) ||
          SameText(code, "RX") || SameText(code, "CR"))
        split.push_back(std::move(code));
    }
    if (!s.empty())
      split.push_back(std::move(s));
  }
  values = std::move(split);
}

// Pairs are joined, a lone surrogate becomes U+FFFD (then '?' in
// Windows-1251), and the text ends once `count` has reached `limit`
// characters. True when all of `text` was taken, so that more may follow.
bool AppendText(std::string& out, const Units& text, ListEncoding encoding, std::size_t& count, std::size_t limit)
{
  for (std::size_t i = 0; i < text.size(); ++count) {
    if (count >= limit)
      return false;
    char32_t cp = text[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && (text[i] & 0xFC00) == 0xDC00)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00u);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (encoding == ListEncoding::Utf8)
      AppendUtf8(out, cp);
    else
      out += Cp1251FromCodePoint(cp);
  }
  return true;
}

// A text frame's values, one space between two, up to `limit` characters.
void AppendValues(std::string& out, const std::vector<Units>& values, ListEncoding encoding, std::size_t limit)
{
  std::size_t count = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      if (count >= limit)
        break;
      out += ' ';
      ++count;
    }
    if (!AppendText(out, values[i], encoding, count, limit))
      break;
  }
}

// The field of the frame at the start of `data` (its header, its bytes,
// then the rest of the tag) whose size the walk found: undone from a 2.4
// frame's unsynchronisation, past a data length indicator (which may take
// it past the frame) and inflated. Empty for a compressed stream that does
// not inflate.
Bytes FieldOf(const Bytes& data, U32 size, const FrameWalk& walk, std::string& scratch)
{
  const std::size_t headerSize = walk.HeaderSize();
  const int version = walk.Version();
  const unsigned char flags = version < 3 ? 0 : data.At(9);
  const bool compressed = version == 3 ? flags & 0x80 : version > 3 && (flags & 0x08);
  const bool dataLength = version > 3 && (flags & 0x01);
  Bytes frame = data;
  if (version > 3 && (walk.Unsynchronised() || (flags & 0x02))) {
    scratch.assign(data.Real.substr(0, headerSize));
    scratch += Resynchronised(data.Mid(headerSize, size));
    frame = Bytes{scratch, 0};
  }
  std::size_t offset = headerSize;
  std::size_t length = size;
  if (compressed || dataLength) {
    length = SynchSafe(frame.Mid(headerSize, 4));
    offset += 4;
  }
  if (compressed) {
    if (frame.Size() <= offset)
      return {};
    std::string inflated;
    const Inflation inflation = Inflate(frame.Mid(offset), MaxInflated, &inflated);
    if (inflation.Failed)
      return {};
    scratch = std::move(inflated);
    return Bytes{scratch, 0};
  }
  return frame.Mid(offset, length);
}

// The field of the frame at the start of `frame`, declared ISO-8859-1, as
// UTF-8 in the code page guessed for each of its strings (a text frame's
// values; a comment's description and text).
std::string GuessedField(const Bytes& frame, const FrameWalk& walk)
{
  const std::size_t headerSize = walk.HeaderSize();
  const std::size_t end = std::min<std::size_t>(frame.Size(), headerSize + walk.FrameSize(frame));
  std::string field = "\x03";
  const bool comment = walk.TextStart(frame) > headerSize + 1;
  std::size_t at = headerSize + 1;
  if (comment) {
    for (; at < end && at < headerSize + 4; ++at)
      field += static_cast<char>(frame.At(at)); // the language
  }
  std::string part;
  int strings = 0;
  const auto flush = [&] {
    AppendUtf8FromGuessed(field, part);
    part.clear();
  };
  for (; at < end; ++at) {
    const char c = static_cast<char>(frame.At(at));
    // A comment has two strings: the text may hold what it likes after the
    // description's end.
    if (c == '\0' && !(comment && strings == 1)) {
      flush();
      field += '\0';
      ++strings;
    } else {
      part += c;
    }
  }
  flush();
  return field;
}

// The listed fields a row takes texts from, by the name the frame has in
// 2.4 (2.2's TT2 is TIT2, 2.3's TYER is TDRC). An encrypted frame of four
// letters keeps its own name: a 2.3 TYER is then no date.
enum class Slot { Title, Artist, Album, Date, Year, Comment, AlbumArtist, Genre, Composer, Track, Disc, None };

Slot SlotOf(std::string_view id, int version, bool encrypted)
{
  struct Name {
    std::string_view Short, Long;
    Slot Is;
  };
  static constexpr Name names[] = {
      {"TT2", "TIT2", Slot::Title},       {"TP1", "TPE1", Slot::Artist}, {"TAL", "TALB", Slot::Album},
      {"TYE", "TDRC", Slot::Date},        {"TRD", "", Slot::Date},       {"COM", "COMM", Slot::Comment},
      {"TP2", "TPE2", Slot::AlbumArtist}, {"TCO", "TCON", Slot::Genre},  {"TCM", "TCOM", Slot::Composer},
      {"TRK", "TRCK", Slot::Track},       {"TPA", "TPOS", Slot::Disc},
  };
  if (id.size() == 4 && id == "TYER")
    return version > 3 || encrypted ? Slot::Year : Slot::Date;
  if (id.size() == 4 && id == "TRDC" && version > 3 && !encrypted)
    return Slot::Date;
  for (const Name& name : names)
    if (id == (id.size() == 3 ? name.Short : name.Long))
      return name.Is;
  return Slot::None;
}

// The frames found for the texts of a tag, and a picture frame's presence.
struct FoundTag {
  Bytes Body;
  std::string Resynchronised; // the body's bytes when they were unsynchronised
  std::vector<FoundFrame> Frames;
  bool Picture = false;
};

std::optional<FrameWalk> WalkTag(std::string_view tag, bool more, bool guess, FoundTag& found)
{
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(tag[i]); };
  const int version = byte(3);
  const unsigned flags = byte(5);
  const std::size_t declared = (std::size_t{byte(6)} << 21) | (std::size_t{byte(7)} << 14) |
                               (std::size_t{byte(8)} << 7) | std::size_t{byte(9)};
  if (declared == 0)
    return std::nullopt;
  const std::string_view real = tag.substr(Id3v2HeaderSize, declared);
  found.Body = Bytes{real, std::min(declared - real.size(), ZeroTail)};
  const bool unsynchronised = flags & 0x80;
  FrameWalk walk(version, unsynchronised, more, guess);
  if (unsynchronised && version <= 3) {
    found.Resynchronised = Resynchronised(found.Body);
    found.Body = Bytes{found.Resynchronised, 0};
  }
  walk.Walk(found.Body, flags & 0x40, flags & 0x10, found.Frames);
  found.Picture = walk.SawPicture();
  // Unless no frame was left out, what a frame would read past its end (a
  // data length or compressed stream that runs over the next frames) may
  // not be what it means: such a frame is damaged, and left out.
  if (walk.ListedReadTheirOwnBytes() || !walk.WholeTagReadsTheSame())
    std::erase_if(found.Frames, [](const FoundFrame& frame) { return !frame.OwnBytes; });
  return walk;
}

// One listed frame's texts, decoded when first asked for.
class FrameTexts {
public:
  FrameTexts(const FoundTag& tag, const FrameWalk& walk, const FoundFrame& frame)
    : walk_(walk), data_(tag.Body.Mid(frame.Position)), size_(frame.Size)
  {
  }

  bool Encrypted() const
  {
    const unsigned char flags = walk_.Version() < 3 ? 0 : data_.At(9);
    return walk_.Version() == 3 ? flags & 0x40 : walk_.Version() > 3 && (flags & 0x04);
  }

  // The field as read, rewritten where the walk asks: UTF-16 without a
  // byte-order mark is little-endian, as other readers take it (swapped to
  // big-endian, which has an encoding of its own), and an ISO-8859-1 text
  // whose code page is guessed is UTF-8.
  Bytes Field()
  {
    const Bytes frame = data_.Mid(0, walk_.HeaderSize() + size_);
    if (walk_.NeedsGuess(frame)) {
      scratch_ = GuessedField(frame, walk_);
      return Bytes{scratch_, 0};
    }
    if (walk_.NeedsByteOrder(frame)) {
      const Bytes field = frame.Mid(walk_.HeaderSize());
      scratch_.assign(field.Real);
      scratch_.append(field.Zeros, '\0');
      scratch_[0] = 2;
      for (std::size_t at = walk_.TextStart(frame) - walk_.HeaderSize(); at + 1 < scratch_.size(); at += 2)
        std::swap(scratch_[at], scratch_[at + 1]);
      return Bytes{scratch_, 0};
    }
    return FieldOf(data_, size_, walk_, scratch_);
  }

private:
  const FrameWalk& walk_;
  Bytes data_;
  U32 size_;
  std::string scratch_;
};

void ClearTexts(Id3v2Texts& texts)
{
  texts.MajorVersion = 0;
  texts.ClearTexts();
  texts.Track.clear();
  texts.Disc.clear();
  texts.Picture = false;
}


// `tag`: a valid header and what was read after it, at most the declared size.
void ParseTag(std::string_view tag, ListEncoding encoding, Id3v2Texts& texts)
{
  try {
    FoundTag found;
    const std::optional<FrameWalk> walk = WalkTag(tag, texts.WantMore, texts.GuessLatin1, found);
    if (!walk)
      return;
    texts.Picture = found.Picture;
    // The first frame of each slot, and every comment frame.
    std::array<const FoundFrame*, static_cast<std::size_t>(Slot::None)> first{};
    std::vector<const FoundFrame*> comments;
    for (const FoundFrame& frame : found.Frames) {
      const Slot slot = SlotOf(walk->Id(found.Body.Mid(frame.Position)), walk->Version(),
                               FrameTexts(found, *walk, frame).Encrypted());
      if (slot == Slot::None)
        continue;
      if (slot == Slot::Comment)
        comments.push_back(&frame);
      const FoundFrame*& at = first[static_cast<std::size_t>(slot)];
      if (at == nullptr)
        at = &frame;
    }
    std::vector<Units> values;
    constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
    // The text of the first frame of `slot`; an encrypted one has none.
    const auto take = [&](Slot slot, std::string& out, std::size_t limit) {
      const FoundFrame* frame = first[static_cast<std::size_t>(slot)];
      if (frame == nullptr)
        return false;
      FrameTexts field(found, *walk, *frame);
      if (field.Encrypted())
        return false;
      TextValues(field.Field(), values);
      if (slot == Slot::Genre) {
        SplitGenres(values);
        values.resize(std::min<std::size_t>(values.size(), 1));
      }
      AppendValues(out, values, encoding, limit);
      return !out.empty();
    };
    take(Slot::Title, texts.Title, whole);
    take(Slot::Artist, texts.Artist, whole);
    take(Slot::Album, texts.Album, whole);
    if (!take(Slot::Date, texts.Year, 4))
      take(Slot::Year, texts.Year, 4);
    // The first comment without a description, else the first comment.
    Units description;
    Units comment;
    bool chosen = false;
    for (const FoundFrame* frame : comments) {
      FrameTexts field(found, *walk, *frame);
      if (field.Encrypted())
        continue;
      CommentStrings(field.Field(), description, comment);
      if (description.empty()) {
        chosen = true;
        break;
      }
    }
    if (!chosen && !comments.empty()) {
      FrameTexts field(found, *walk, *comments.front());
      comment.clear();
      if (!field.Encrypted())
        CommentStrings(field.Field(), description, comment);
    }
    std::size_t count = 0;
    AppendText(texts.Comment, comment, encoding, count, whole);
    if (texts.WantMore) {
      take(Slot::AlbumArtist, texts.AlbumArtist, whole);
      take(Slot::Genre, texts.Genre, whole);
      // Digits and brackets are the same bytes in either encoding.
      std::string& genre = texts.Genre;
      const std::string_view resolved = ResolveGenre(genre);
      if (resolved.data() >= genre.data() && resolved.data() < genre.data() + genre.size())
        genre.erase(0, static_cast<std::size_t>(resolved.data() - genre.data()));
      else if (resolved.data() != genre.data())
        genre.assign(resolved);
      take(Slot::Composer, texts.Composer, whole);
      take(Slot::Track, texts.Track, whole);
      take(Slot::Disc, texts.Disc, whole);
    }
  } catch (const std::exception&) {
    // Only an allocation can fail in there: the tag is listed without texts.
    KeepOnlyVersion(texts);
  }
}

} // namespace

void ReadId3v2FromBytes(std::string_view start, ListEncoding encoding, Id3v2Texts& texts)
{
  ClearTexts(texts);
  std::optional<Id3v2Header> header = ReadId3v2Header(start.data(), start.size());
  if (!header)
    return;
  texts.MajorVersion = header->MajorVersion;
  // As declared, cut at the limit and at the end of what there is.
  const std::size_t length = static_cast<std::size_t>(std::min(
      {header->TagSize, static_cast<std::int64_t>(Id3v2HeaderSize + Id3v2BodyLimit),
       static_cast<std::int64_t>(start.size())}));
  ParseTag(start.substr(0, length), encoding, texts);
}

void ReadId3v2FromFile(ReadOnlyFile& file, std::int64_t fileSize, ListEncoding encoding, Id3v2Texts& texts)
{
  TagBytes tag;
  ReadId3v2Bytes(file, fileSize, tag);
  ReadId3v2FromBytes(tag.View(), encoding, texts);
}

namespace {

class SilentListener final : public TagLib::DebugListener {
public:
  void printMessage(const TagLib::String&) override {}
};

} // namespace

void QuietTagLib()
{
  static SilentListener silent;
  TagLib::setDebugListener(&silent);
}

} // namespace melvanta
