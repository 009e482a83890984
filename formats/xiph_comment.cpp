#include "formats/xiph_comment.h"

#include "list/tag_values.h"
#include "runtime/byte_order.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace melvanta {

namespace {

// The comment read front to back through a small buffer, so that a
// thousand tiny fields cost a few reads, and a large value that no field
// needs is stepped over unread.
class Cursor {
public:
  explicit Cursor(CommentBytes& bytes) : bytes_(bytes), size_(bytes.Size()) {}

  std::uint64_t Position() const { return position_; }
  std::uint64_t Left() const { return size_ - position_; }

  bool Take(char* out, std::size_t count)
  {
    if (count > Left())
      return false;
    if (position_ < bufferStart_ || position_ + count > bufferStart_ + bufferSize_) {
      if (count > sizeof buffer_) {
        if (bytes_.ReadAt(position_, out, count) != count)
          return false;
        position_ += count;
        return true;
      }
      bufferStart_ = position_;
      bufferSize_ = bytes_.ReadAt(position_, buffer_, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer_, Left())));
      if (bufferSize_ < count)
        return false;
    }
    std::memcpy(out, buffer_ + (position_ - bufferStart_), count);
    position_ += count;
    return true;
  }

  bool Take32(std::uint32_t& value)
  {
    unsigned char b[4];
    if (!Take(reinterpret_cast<char*>(b), 4))
      return false;
    value = LittleEndian32(b);
    return true;
  }

  bool Skip(std::uint64_t count)
  {
    if (count > Left())
      return false;
    position_ += count;
    return true;
  }

private:
  CommentBytes& bytes_;
  const std::uint64_t size_;
  std::uint64_t position_ = 0;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferSize_ = 0;
  char buffer_[4096];
};

// The keys a row takes, in the order TextsOf looks them up.
enum Key { Title, Artist, Album, Date, Year, Comment, Description, AlbumArtist, AlbumArtist2, Genre, Composer,
           TrackNumber, TrackKey, TrackTotal, TotalTracks, DiscNumber, DiscKey, DiscTotal, TotalDiscs, KeyCount };

constexpr std::string_view KeyNames[KeyCount] = {
  "TITLE",       "ARTIST", "ALBUM",      "DATE",        "YEAR",       "COMMENT", "DESCRIPTION",
  "ALBUMARTIST", "ALBUM ARTIST", "GENRE", "COMPOSER", "TRACKNUMBER", "TRACK",   "TRACKTOTAL",
  "TOTALTRACKS", "DISCNUMBER", "DISC",   "DISCTOTAL",   "TOTALDISCS",
};

bool SameLetters(std::string_view key, std::string_view upper)
{
  if (key.size() != upper.size())
    return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if ((key[i] >= 'a' && key[i] <= 'z' ? key[i] - 'a' + 'A' : key[i]) != upper[i])
      return false;
  return true;
}

// A key as Vorbis comments allow it: printable ASCII but '=', at least one.
bool ValidKey(std::string_view key)
{
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7D && c != '='; });
}

// `in` appended as UTF-8, each byte of a bad sequence as U+FFFD.
void AppendUtf8(std::string& out, std::string_view in)
{
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80)
      length = 1;
    else if (c >= 0xC2 && c <= 0xDF)
      length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      low = c == 0xE0 ? 0xA0 : 0x80;
      high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      low = c == 0xF0 ? 0x90 : 0x80;
      high = c == 0xF4 ? 0x8F : 0xBF;
    }
    bool good = length > 0 && i + length <= n;
    for (std::size_t k = 1; good && k < length; ++k)
      good = s[i + k] >= (k == 1 ? low : 0x80) && s[i + k] <= (k == 1 ? high : 0xBF);
    if (good) {
      out.append(in.data() + i, length);
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
}

constexpr int Base64Value(unsigned char c)
{
  return c >= 'A' && c <= 'Z'   ? c - 'A'
         : c >= 'a' && c <= 'z' ? c - 'a' + 26
         : c >= '0' && c <= '9' ? c - '0' + 52
         : c == '+'             ? 62
         : c == '/'             ? 63
                                : -1;
}

// A picture's text, base64, read where its sizes lie: its first bytes,
// never the whole of it, nor its end (in Ogg, the pages up to there).
class Base64Text {
public:
  static constexpr std::uint64_t MaxEndRead = 64 * 1024;

  Base64Text(CommentBytes& bytes, std::uint64_t start, std::uint64_t length)
      : bytes_(bytes), start_(start), length_(length)
  {
  }

  // The decoded size, from the length and the last quad's padding; 0 when
  // the text is no base64 of anything. Of a long text (a cover of some
  // hundred KiB) the last quad is not read, for in Ogg the pages up to it
  // would be: its size is then the length's, up to the two bytes that
  // padding takes away.
  std::uint64_t DecodedSize()
  {
    if (length_ < 4 || length_ % 4 != 0)
      return 0;
    if (length_ > MaxEndRead)
      return length_ / 4 * 3;
    unsigned char last[4];
    if (bytes_.ReadAt(start_ + length_ - 4, reinterpret_cast<char*>(last), 4) != 4 || Base64Value(last[0]) < 0 ||
        Base64Value(last[1]) < 0)
      return 0;
    const std::uint64_t whole = (length_ - 4) / 4 * 3;
    if (last[2] == '=')
      return last[3] == '=' ? whole + 1 : 0;
    if (Base64Value(last[2]) < 0)
      return 0;
    if (last[3] == '=')
      return whole + 2;
    return Base64Value(last[3]) < 0 ? 0 : whole + 3;
  }

  // The big-endian number of 4 decoded bytes at `position`.
  bool Be32(std::uint64_t position, std::uint32_t& value)
  {
    const std::uint64_t first = position / 3;
    const std::uint64_t last = (position + 3) / 3;
    unsigned char text[8];
    const std::size_t count = static_cast<std::size_t>(last - first + 1) * 4;
    if ((last + 1) * 4 > length_ || bytes_.ReadAt(start_ + first * 4, reinterpret_cast<char*>(text), count) != count)
      return false;
    unsigned char decoded[6];
    for (std::size_t q = 0; q * 4 < count; ++q) {
      std::uint32_t group = 0;
      for (int i = 0; i < 4; ++i) {
        const int v = Base64Value(text[q * 4 + static_cast<std::size_t>(i)]);
        if (v < 0)
          return false;
        group = group << 6 | static_cast<std::uint32_t>(v);
      }
      decoded[q * 3] = static_cast<unsigned char>(group >> 16);
      decoded[q * 3 + 1] = static_cast<unsigned char>(group >> 8);
      decoded[q * 3 + 2] = static_cast<unsigned char>(group);
    }
    value = BigEndian32(decoded + (position - first * 3));
    return true;
  }

private:
  CommentBytes& bytes_;
  const std::uint64_t start_;
  const std::uint64_t length_;
};

// Whether a METADATA_BLOCK_PICTURE's text holds a FLAC picture block whose
// parts fit: type, MIME type, description, four numbers, the data.
bool HoldsPicture(Base64Text& text)
{
  const std::uint64_t size = text.DecodedSize();
  std::uint32_t mime = 0;
  std::uint32_t description = 0;
  std::uint32_t data = 0;
  if (size < 32 || !text.Be32(4, mime) || 8 + std::uint64_t{mime} + 24 > size ||
      !text.Be32(8 + std::uint64_t{mime}, description) || 12 + std::uint64_t{mime} + description + 20 > size ||
      !text.Be32(28 + std::uint64_t{mime} + description, data))
    return false;
  return 32 + std::uint64_t{mime} + description + data <= size;
}

// A number of 4 big-endian bytes at `position`, false past the end.
bool Be32At(CommentBytes& bytes, std::uint64_t position, std::uint32_t& value)
{
  unsigned char b[4];
  if (bytes.ReadAt(position, reinterpret_cast<char*>(b), 4) != 4)
    return false;
  value = BigEndian32(b);
  return true;
}

class MemoryBytes : public CommentBytes {
public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t position, char* out, std::size_t length) override
  {
    if (position >= bytes_.size())
      return 0;
    const std::size_t count = std::min<std::size_t>(length, bytes_.size() - static_cast<std::size_t>(position));
    std::memcpy(out, bytes_.data() + position, count);
    return count;
  }
  bool Keep(std::size_t) override { return true; }

private:
  std::string_view bytes_;
};

// The text of the first of `keys` that the comment gave, up to its first
// zero character, as the other tags' texts are.
std::string First(const std::string (&values)[KeyCount], std::initializer_list<Key> keys)
{
  for (Key key : keys)
    if (!values[key].empty()) {
      const std::string& text = values[key];
      return text.substr(0, text.find('\0'));
    }
  return {};
}

} // namespace

CommentEnd ReadVorbisComment(CommentBytes& bytes, AudioInfo& info)
{
  Cursor cursor(bytes);
  std::string values[KeyCount];
  bool any = false;
  bool cover = false;
  std::size_t kept = 0;
  CommentEnd end = CommentEnd::Whole;
  std::uint32_t vendor = 0;
  std::uint32_t count = 0;
  if (!cursor.Take32(vendor) || !cursor.Skip(vendor) || !cursor.Take32(count))
    end = CommentEnd::Cut;
  for (std::uint32_t i = 0; i < count && end == CommentEnd::Whole; ++i) {
    std::uint32_t length = 0;
    if (!cursor.Take32(length) || length > cursor.Left()) {
      end = CommentEnd::Cut;
      break;
    }
    if (i >= MaxCommentFields) {
      end = CommentEnd::Flooded;
      break;
    }
    const std::uint64_t start = cursor.Position();
    // The longest key wanted is METADATA_BLOCK_PICTURE; a longer one is
    // stepped over.
    char head[32];
    const std::size_t headSize = std::min<std::size_t>(sizeof head, length);
    if (!cursor.Take(head, headSize)) {
      end = CommentEnd::Cut;
      break;
    }
    const std::string_view headText(head, headSize);
    const std::size_t sep = headText.find('=');
    std::uint64_t next = start + length;
    if (sep != std::string_view::npos && ValidKey(headText.substr(0, sep))) {
      const std::string_view key = headText.substr(0, sep);
      const std::uint64_t valueStart = start + sep + 1;
      const std::uint64_t valueLength = length - sep - 1;
      const bool flacPicture = SameLetters(key, "METADATA_BLOCK_PICTURE");
      if (flacPicture || SameLetters(key, "COVERART")) {
        if (!cover) {
          Base64Text text(bytes, valueStart, valueLength);
          cover = flacPicture ? HoldsPicture(text) : text.DecodedSize() > 0;
        }
      } else if (valueLength > 0) {
        any = true;
        for (int k = 0; k < KeyCount; ++k) {
          if (!SameLetters(key, KeyNames[k]))
            continue;
          if (kept + valueLength > MaxCommentText) {
            end = CommentEnd::Flooded;
            break;
          }
          kept += static_cast<std::size_t>(valueLength);
          if (!bytes.Keep(static_cast<std::size_t>(valueLength))) {
            end = CommentEnd::Refused;
            break;
          }
          // The value's first bytes are in `head` already.
          std::string raw(static_cast<std::size_t>(valueLength), '\0');
          const std::size_t inHead = headSize - sep - 1;
          std::memcpy(raw.data(), head + sep + 1, inHead);
          if (!cursor.Take(raw.data() + inHead, raw.size() - inHead)) {
            end = CommentEnd::Cut;
            break;
          }
          if (!values[k].empty())
            values[k] += ' ';
          AppendUtf8(values[k], raw);
          break;
        }
      }
    }
    if (end != CommentEnd::Whole)
      break;
    if (!cursor.Skip(next - cursor.Position()))
      end = CommentEnd::Cut;
  }
  if ((!any && !cover) || end == CommentEnd::Refused)
    return end;
  AddTagName(info, "Vorbis");
  Texts t;
  t.Title = First(values, {Title});
  t.Artist = First(values, {Artist});
  t.Album = First(values, {Album});
  t.Date = First(values, {Date, Year});
  t.Comment = First(values, {Comment, Description});
  t.AlbumArtist = First(values, {AlbumArtist, AlbumArtist2});
  t.Genre = First(values, {Genre});
  t.Composer = First(values, {Composer});
  t.Track = First(values, {TrackNumber, TrackKey});
  t.TrackTotal = First(values, {TrackTotal, TotalTracks});
  t.Disc = First(values, {DiscNumber, DiscKey});
  t.DiscTotal = First(values, {DiscTotal, TotalDiscs});
  Apply(t, info);
  info.Cover = info.Cover || cover;
  return end;
}

bool PictureBlockFits(CommentBytes& block)
{
  const std::uint64_t size = block.Size();
  std::uint32_t mime = 0;
  std::uint32_t description = 0;
  std::uint32_t data = 0;
  if (size < 32 || !Be32At(block, 4, mime) || 32 + std::uint64_t{mime} > size ||
      !Be32At(block, 8 + std::uint64_t{mime}, description) || 32 + std::uint64_t{mime} + description > size ||
      !Be32At(block, 28 + std::uint64_t{mime} + description, data))
    return false;
  return 32 + std::uint64_t{mime} + description + data <= size;
}

CommentEnd ReadVorbisComment(std::string_view bytes, AudioInfo& info)
{
  MemoryBytes memory(bytes);
  return ReadVorbisComment(memory, info);
}

} // namespace melvanta
