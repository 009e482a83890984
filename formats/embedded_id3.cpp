#include "formats/embedded_id3.h"

#include "formats/audio_stream.h"
#include "formats/id3v2.h"
#include "formats/id3v1.h"
#include "formats/id3v2_header.h"
#include "list/tag_values.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace melvanta {

void ReadId3v2(std::string_view bytes, AudioReadOptions options, AudioInfo& info)
{
  Id3v2Texts texts;
  texts.WantMore = true;
  texts.GuessLatin1 = options.GuessCharset;
  ReadId3v2FromBytes(bytes, ListEncoding::Utf8, texts);
  if (texts.MajorVersion == 0)
    return;
  AddTagName(info, Id3v2Name(texts.MajorVersion));
  Texts t = TextsOf(texts);
  t.Track = texts.Track;
  t.Disc = texts.Disc;
  Apply(t, info);
  if (texts.Picture)
    info.Cover = true;
}

namespace {

class StreamSource final : public TagSource {
public:
  StreamSource(AudioStream& stream, std::int64_t start) : stream_(stream), start_(start) {}
  std::size_t ReadAt(std::int64_t position, char* out, std::size_t length) override
  {
    return stream_.ReadAt(start_ + position, out, length);
  }

private:
  AudioStream& stream_;
  std::int64_t start_;
};

} // namespace

void ReadId3v2At(AudioStream& stream, std::int64_t position, std::int64_t length, AudioReadOptions options,
                 AudioInfo& info)
{
  length = std::min<std::int64_t>(length, static_cast<std::int64_t>(Id3v2HeaderSize + Id3v2BodyLimit));
  // Held as the whole tag, though its pictures are left unread.
  const std::size_t count = stream.HoldBlock(position, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
  char head[Id3v2HeaderSize];
  if (count < sizeof head || stream.ReadAt(position, head, sizeof head) != sizeof head)
    return;
  const std::optional<Id3v2Header> header = ReadId3v2Header(head, sizeof head);
  if (!header)
    return;
  StreamSource source(stream, position);
  TagBytes tag;
  ReadId3v2Tag(source, head, static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), header->TagSize)), tag);
  ReadId3v2(tag.View(), options, info);
}

void ReadId3v1(AudioStream& stream, AudioInfo& info)
{
  const std::int64_t length = stream.Length();
  if (length < TrailerSize)
    return;
  char trailer[TrailerSize];
  if (stream.ReadAt(length - TrailerSize, trailer, TrailerSize) != TrailerSize || !ReadTagFields(trailer))
    return;
  AddTagName(info, "ID3v1");
  info.HasTrailer = true;
  std::memcpy(info.Trailer, trailer, TrailerSize);
}

void SkipId3v2Prefix(AudioStream& stream, AudioReadOptions options, AudioInfo& prefix)
{
  char head[Id3v2HeaderSize];
  if (stream.ReadAt(0, head, sizeof head) != sizeof head)
    return;
  const std::optional<Id3v2Header> header = ReadId3v2Header(head, sizeof head);
  if (!header)
    return;
  ReadId3v2At(stream, 0, header->TagSize, options, prefix);
  stream.Rebase(header->TagSize);
}

} // namespace melvanta
