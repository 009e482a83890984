#include "formats/id3v2_header.h"

#include "runtime/read_only_file.h"

#include <algorithm>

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

int ReadId3v2Bytes(ReadOnlyFile& file, std::int64_t fileSize, TagBytes& tag, TagAdmission admit, void* context)
{
  tag.Clear();
  if (fileSize < static_cast<std::int64_t>(Id3v2HeaderSize))
    return 0;
  char head[Id3v2HeaderSize];
  file.Seek(0);
  if (file.Read(head, sizeof head) != sizeof head)
    return 0;
  std::optional<Id3v2Header> header = ReadId3v2Header(head, sizeof head);
  if (!header)
    return 0;
  // As declared, cut at the limit and at the end of the file.
  const std::int64_t length =
      std::min({header->TagSize, static_cast<std::int64_t>(Id3v2HeaderSize + Id3v2BodyLimit), fileSize});
  if (admit != nullptr && !admit(static_cast<std::size_t>(length), context))
    return -1;
  char* data = tag.Resize(static_cast<std::size_t>(length));
  std::copy(head, head + sizeof head, data);
  std::size_t got = file.Read(data + sizeof head, static_cast<std::size_t>(length) - sizeof head);
  tag.Resize(sizeof head + got);
  return header->MajorVersion;
}

} // namespace melvanta
