#include "formats/read_audio.h"

#include "formats/aiff.h"
#include "formats/ape_family.h"
#include "formats/ape_tag.h"
#include "formats/asf.h"
#include "formats/audio_stream.h"
#include "formats/embedded_id3.h"
#include "formats/flac.h"
#include "formats/mp4.h"
#include "formats/ogg.h"
#include "formats/riff.h"
#include "list/tag_values.h"
#include "runtime/read_only_file.h"

#include <iterator>

namespace melvanta {

namespace {

using Reader = void (*)(AudioStream& stream, bool properties, AudioReadOptions options, AudioInfo& info);

// The reader of each kind of file. Kinds whose format holds no ID3 tag of
// its own may still carry one, as many taggers write it: an ID3v2 tag
// before the stream, read first and hidden from the reader, and an ID3v1
// trailer; their texts come after the format's own.
struct KindReader {
  AudioKind Kind;
  Reader Read;
  bool Id3Around;
};

constexpr KindReader Readers[] = {
  {AudioKind::Flac, ReadFlac, true},
  {AudioKind::Ogg, ReadOgg, false},
  {AudioKind::Opus, ReadOgg, false},
  {AudioKind::Speex, ReadOgg, false},
  {AudioKind::Mp4, ReadMp4, false},
  {AudioKind::Asf, ReadAsf, false},
  {AudioKind::Wav, ReadWav, false},
  {AudioKind::Aiff, ReadAiff, false},
  {AudioKind::Ape, ReadApeFile, true},
  {AudioKind::WavPack, ReadWavPack, true},
  {AudioKind::Musepack, ReadMusepack, true},
  {AudioKind::Tta, ReadTta, true},
  {AudioKind::Mp3, ReadMp3ApeTag, false}, // its APE tag only: MP3 has readers of its own
};

FieldSet TagAskedFields()
{
  FieldSet set;
  for (Field field : {Field::Title, Field::Artist, Field::Album, Field::Year, Field::Comment, Field::Track,
                      Field::TrackTotal, Field::Disc, Field::DiscTotal, Field::AlbumArtist, Field::Genre,
                      Field::Composer, Field::Cover, Field::Tags})
    set.Add(field);
  return set;
}

// The fields of the ID3v2 tag before the stream, where the format's own
// tag left them empty.
void TakePrefix(const AudioInfo& prefix, AudioInfo& info)
{
  for (std::size_t i = 0; i < prefix.TagCount; ++i)
    AddTagName(info, prefix.TagNames[i]);
  Apply(TextsOf(prefix), info);
  Fill(info.Track, prefix.Track);
  Fill(info.TrackTotal, prefix.TrackTotal);
  Fill(info.Disc, prefix.Disc);
  Fill(info.DiscTotal, prefix.DiscTotal);
  info.Cover = info.Cover || prefix.Cover;
}

void ReadKind(AudioStream& stream, AudioKind kind, bool properties, AudioReadOptions options, AudioInfo& info)
{
  const KindReader* reader = nullptr;
  for (const KindReader& each : Readers)
    if (each.Kind == kind)
      reader = &each;
  if (reader == nullptr)
    return; // Other is not read
  AudioInfo prefix;
  if (reader->Id3Around)
    SkipId3v2Prefix(stream, options, prefix);
  reader->Read(stream, properties, options, info);
  if (reader->Id3Around) {
    TakePrefix(prefix, info);
    ReadId3v1(stream, info);
  }
}

bool Read(ReadOnlyFile* file, std::string_view memory, AudioKind kind, FieldSet fields, AudioInfo& info,
          FetchBudget* budget, AudioReadOptions options)
{
  info.Clear();
  const bool properties = fields.HasAny(StreamFields()) || (fields.Has(Field::Format) && kind == AudioKind::Mp4);
  if (!properties && !fields.HasAny(TagAskedFields()) && !fields.Has(Field::Format))
    return true;
  bool refused = false;
  try {
    const std::int64_t size = file != nullptr ? file->Size() : static_cast<std::int64_t>(memory.size());
    AudioStream stream(file, memory, size, budget);
    try {
      ReadKind(stream, kind, properties, options, info);
    } catch (...) {
      // Only an allocation fails in a reader: what was read stays.
    }
    refused = stream.Refused();
  } catch (...) {
  }
  if (refused) {
    info.Clear();
    return false;
  }
  return true;
}

} // namespace

bool ReadAudioTags(ReadOnlyFile& file, AudioKind kind, FieldSet fields, AudioInfo& info, FetchBudget* budget,
                   AudioReadOptions options)
{
  return Read(&file, {}, kind, fields, info, budget, options);
}

void ReadAudioTagsFromBytes(std::string_view bytes, AudioKind kind, FieldSet fields, AudioInfo& info,
                            AudioReadOptions options)
{
  Read(nullptr, bytes, kind, fields, info, nullptr, options);
}

} // namespace melvanta
