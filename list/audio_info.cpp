#include "list/audio_info.h"

#include "runtime/ascii.h"
#include "runtime/kept_buffer.h"

namespace melvanta {

AudioKind AudioKindOfName(std::string_view name) noexcept
{
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return AudioKind::Other;
  std::string_view ext = name.substr(dot + 1);
  for (const AudioExtension& known : AudioExtensions)
    if (EqualsLowerAscii(ext, known.Ext))
      return known.Kind;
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
  ClearTexts();
  ClearKeepingRoom(Damage);
  Track = TrackTotal = Disc = DiscTotal = -1;
  Cover = false;
  HasTrailer = false;
  TagAfterAudio = -1;
  TagCount = 0;
}

std::size_t AudioInfo::TextBytes() const noexcept
{
  return TextsBytes() + Damage.size();
}

} // namespace melvanta
