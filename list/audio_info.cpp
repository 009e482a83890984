#include "list/audio_info.h"

#include "list/list_state.h"
#include "runtime/kept_buffer.h"

namespace melvanta {

namespace {

char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view text, std::string_view lower) noexcept
{
  if (text.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (LowerAscii(text[i]) != lower[i])
      return false;
  return true;
}

void ClearText(std::string& text) noexcept
{
  if (text.capacity() > KeptBufferLimit)
    std::string().swap(text);
  else
    text.clear();
}

} // namespace

AudioKind AudioKindOfName(std::string_view name) noexcept
{
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return AudioKind::Other;
  std::string_view ext = name.substr(dot + 1);
  static constexpr struct {
    std::string_view Ext;
    AudioKind Kind;
  } Kinds[] = {
    {"mp3", AudioKind::Mp3},  {"flac", AudioKind::Flac}, {"ogg", AudioKind::Ogg},      {"oga", AudioKind::Ogg},
    {"opus", AudioKind::Opus}, {"spx", AudioKind::Speex}, {"m4a", AudioKind::Mp4},      {"m4b", AudioKind::Mp4},
    {"mp4", AudioKind::Mp4},  {"wma", AudioKind::Asf},   {"asf", AudioKind::Asf},      {"wav", AudioKind::Wav},
    {"aif", AudioKind::Aiff}, {"aiff", AudioKind::Aiff}, {"ape", AudioKind::Ape},      {"wv", AudioKind::WavPack},
    {"mpc", AudioKind::Musepack}, {"tta", AudioKind::Tta},
  };
  for (const auto& kind : Kinds)
    if (SameNoCase(ext, kind.Ext))
      return kind.Kind;
  return AudioKind::Other;
}

void AudioInfo::Clear() noexcept
{
  Format = {};
  LengthMillis = -1;
  LengthExact = true;
  Bitrate = -1;
  Mode = BitrateMode::Unknown;
  SampleRate = -1;
  Channels = -1;
  for (std::string* text : {&Title, &Artist, &Album, &Year, &Comment, &AlbumArtist, &Genre, &Composer})
    ClearText(*text);
  ClearText(Damage);
  Track = TrackTotal = Disc = DiscTotal = -1;
  Cover = false;
  HasTrailer = false;
  TagCount = 0;
}

std::size_t AudioInfo::TextBytes() const noexcept
{
  std::size_t bytes = 0;
  for (const std::string* text : {&Title, &Artist, &Album, &Year, &Comment, &AlbumArtist, &Genre, &Composer})
    bytes += text->size();
  return bytes + Damage.size();
}

FieldSet ChosenFields()
{
  FieldSet set = Choices.Gathered;
  // A sorted list reads what its order needs, listed or not.
  for (const SortField& field : Choices.Sort)
    set.Add(field.Key);
  if (Choices.Fields.empty()) {
    for (Field field : {Field::N, Field::Name, Field::Path, Field::Title, Field::Artist, Field::Album, Field::Year,
                        Field::Comment})
      set.Add(field);
    if (Choices.Records == RecordFormat::Jsonl)
      set.Add(Field::Tags);
    return set;
  }
  for (Field field : Choices.Fields)
    set.Add(field);
  return set;
}

std::string ChosenMask()
{
  if (Choices.Types.empty())
    return "*.mp3";
  std::string mask;
  for (const std::string& type : Choices.Types) {
    if (!mask.empty())
      mask += ';';
    mask.append("*.").append(type);
  }
  return mask;
}

} // namespace melvanta
