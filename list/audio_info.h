#pragma once

#include "formats/id3v1.h"
#include "formats/tag_texts.h"
#include "list/fields.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace melvanta {

/// The kinds of file a row is read from, by the name's extension.
enum class AudioKind : std::uint8_t {
  Other, ///< an extension of --types that no reader knows: name, path, size, time
  Mp3,
  Flac,
  Ogg, ///< .ogg, .oga: Vorbis, or FLAC or Opus in Ogg
  Opus,
  Speex,
  Mp4, ///< .m4a, .m4b, .mp4
  Asf, ///< .wma, .asf
  Wav,
  Aiff, ///< .aif, .aiff
  Ape,
  WavPack,
  Musepack,
  Tta,
};

/// The kind of a file named `name`, by its extension in any ASCII case.
AudioKind AudioKindOfName(std::string_view name) noexcept;

/// An extension, in lower case, and the kind of the files it names.
struct AudioExtension {
  std::string_view Ext;
  AudioKind Kind;
};
/// The extensions a reader knows, the ones --types=audio stands for, in
/// the order that option lists them.
inline constexpr AudioExtension AudioExtensions[] = {
    {"mp3", AudioKind::Mp3},  {"flac", AudioKind::Flac},     {"ogg", AudioKind::Ogg},  {"oga", AudioKind::Ogg},
    {"opus", AudioKind::Opus}, {"spx", AudioKind::Speex},    {"m4a", AudioKind::Mp4},  {"m4b", AudioKind::Mp4},
    {"mp4", AudioKind::Mp4},  {"wma", AudioKind::Asf},       {"asf", AudioKind::Asf},  {"wav", AudioKind::Wav},
    {"aif", AudioKind::Aiff}, {"aiff", AudioKind::Aiff},     {"ape", AudioKind::Ape},  {"wv", AudioKind::WavPack},
    {"mpc", AudioKind::Musepack}, {"tta", AudioKind::Tta},
};

/// How a stream's bitrate varies, as far as its headers tell.
enum class BitrateMode : std::uint8_t { Unknown, Cbr, Vbr };

/// What a file's stream headers say, and the tag texts of a file that is
/// not MP3 (an MP3's texts are its ID3 tags', read as the window reads
/// them). Numbers are negative and texts empty where the file does not say.
struct AudioInfo : TagTexts {
  /// "mp3", "flac", "vorbis", "opus", "speex", "aac", "alac", "wma", "wav",
  /// "aiff", "ape", "wavpack", "musepack", "tta"; empty when unknown. A
  /// static string.
  std::string_view Format;
  std::int64_t LengthMillis = -1;
  /// False when the length is an estimate (an MP3 without a frame count).
  bool LengthExact = true;
  std::int32_t Bitrate = -1; ///< kbit/s, the average
  BitrateMode Mode = BitrateMode::Unknown;
  std::int32_t SampleRate = -1; ///< Hz
  std::int32_t Channels = -1;
  /// A short English reason when the reader saw the file damaged
  /// ("truncated: 60% of the audio missing", "no audio stream"); empty for a
  /// sound file.
  std::string Damage;

  // The file's own tags, in UTF-8, are the TagTexts (not MP3: see
  // Id3v2Texts for an MP3's), and these.
  std::int32_t Track = -1;
  std::int32_t TrackTotal = -1;
  std::int32_t Disc = -1;
  std::int32_t DiscTotal = -1;
  /// Whether the tags hold a picture: a front cover or any other.
  bool Cover = false;
  /// An ID3v1 trailer the file ends in, as it stands: its texts are read
  /// by the row as an MP3's are (--v1-charset), after the fields above.
  bool HasTrailer = false;
  char Trailer[TrailerSize] = {};
  /// Where a tag after the audio starts (an MP3's APE tag), -1 for none:
  /// the audio ends there.
  std::int64_t TagAfterAudio = -1;
  /// The tags found, most preferred first ("Vorbis", "MP4", "ASF", "APE",
  /// "RIFF INFO", "ID3v2.4", "ID3v1"); static strings.
  std::string_view TagNames[3];
  std::size_t TagCount = 0;

  /// Empty again, the texts' room kept unless it grew large.
  void Clear() noexcept;
  /// The bytes its texts take.
  std::size_t TextBytes() const noexcept;
};

class FetchBudget;
class ReadOnlyFile;

/// How the readers decode what the run chose.
struct AudioReadOptions {
  /// 8-bit texts (ID3v2 frames declared ISO-8859-1, APE and RIFF INFO texts
  /// that are not UTF-8) in the code page guessed for each text
  /// (--v1-charset=auto); else as ISO-8859-1.
  bool GuessCharset = false;
};

/// Reads a file that is not MP3 (see ReadAudioTags); the front ends that
/// list such files hand one to their runs.
using AudioTagReader = bool (*)(ReadOnlyFile& file, AudioKind kind, FieldSet fields, AudioInfo& info,
                                FetchBudget* budget, AudioReadOptions options);

} // namespace melvanta
