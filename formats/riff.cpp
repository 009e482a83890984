#include "formats/riff.h"

#include "formats/audio_stream.h"
#include "formats/embedded_id3.h"
#include "formats/reader_common.h"
#include "formats/taglib_stream.h"
#include "runtime/byte_order.h"

#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include <cstring>
#include <string>

namespace melvanta {

namespace {

void ReadInfo(TagLib::RIFF::Info::Tag* tag, AudioInfo& info)
{
  if (tag == nullptr)
    return;
  const TagLib::RIFF::Info::FieldListMap fields = tag->fieldListMap();
  if (fields.isEmpty())
    return;
  AddTagName(info, "RIFF INFO");
  auto text = [&](const char* id) {
    auto found = fields.find(TagLib::ByteVector(id, 4));
    return found == fields.end() ? std::string() : Utf8(found->second);
  };
  Texts t;
  t.Title = text("INAM");
  t.Artist = text("IART");
  t.Album = text("IPRD");
  t.Date = text("ICRD");
  t.Comment = text("ICMT");
  t.Genre = text("IGNR");
  t.Track = text("ITRK");
  if (t.Track.empty())
    t.Track = text("IPRT");
  Apply(t, info);
}

// The ID3 chunk of a WAV or AIFF file (TagLib's RIFF walk): its data's
// offset and size, or size -1.
struct Chunk {
  std::int64_t Offset = 0;
  std::int64_t Size = -1;
};

Chunk FindId3Chunk(AudioStream& stream, bool bigEndian)
{
  const std::int64_t length = stream.Length();
  std::int64_t offset = 12;
  auto validName = [](const unsigned char* name) {
    for (int i = 0; i < 4; ++i)
      if (name[i] < 32 || name[i] > 127)
        return false;
    return true;
  };
  while (offset + 8 <= length) {
    unsigned char header[8];
    if (stream.ReadAt(offset, reinterpret_cast<char*>(header), 8) != 8 || !validName(header))
      break;
    const std::int64_t size = bigEndian ? BigEndian32(header + 4) : LittleEndian32(header + 4);
    if (offset + 8 + size > length)
      break;
    if (std::memcmp(header, "ID3 ", 4) == 0 || std::memcmp(header, "id3 ", 4) == 0)
      return {offset + 8, size};
    offset += 8 + size;
    if (offset & 1) {
      unsigned char next[5];
      const std::size_t got = stream.ReadAt(offset, reinterpret_cast<char*>(next), 5);
      if (got >= 1 && (next[0] == 0 || (got == 5 && validName(next + 1))))
        ++offset;
    }
  }
  return {};
}

} // namespace

void ReadId3Chunk(AudioStream& stream, bool bigEndian, AudioInfo& info)
{
  const Chunk id3 = FindId3Chunk(stream, bigEndian);
  if (id3.Size > 0) {
    ReadId3v2At(stream, id3.Offset, id3.Size, info);
    stream.Mask(id3.Offset, id3.Size);
  }
}

void ReadWav(AudioStream& stream, bool properties, AudioInfo& info)
{
  info.Format = "wav";
  ReadId3Chunk(stream, false, info);
  TagLibStream adapter(stream);
  TagLib::RIFF::WAV::File file(&adapter, properties, TagLib::AudioProperties::Average);
  if (!file.isValid())
    return;
  if (file.hasInfoTag())
    ReadInfo(file.InfoTag(), info);
  if (const auto* p = file.audioProperties()) {
    ReadProperties(p, info);
    LengthFromSamples(p->sampleFrames(), info);
    if (p->format() == 1 || p->format() == 3)
      info.Mode = BitrateMode::Cbr; // PCM
  }
}

} // namespace melvanta
