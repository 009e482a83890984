#include "list/read_plan.h"

#include "formats/ape_tag.h"

#include "formats/mpeg.h"

#include "runtime/kept_buffer.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace melvanta {

namespace {

// The last bytes of a file as an MP3 row looks at them: the ID3v1 trailer
// and, before it or in its place, where an APE tag's footer would be.
struct FileEnd {
  static constexpr std::int64_t Size = TrailerSize + ApeFooterSize;
  char Bytes[Size];
  bool Read = false;
};

// The trailer in the last 128 bytes, when the file is long enough; with
// `end`, the bytes before it come in the same read.
void ReadTrailer(ReadOnlyFile& file, std::int64_t size, FetchedFile& fetched, FileEnd* end = nullptr)
{
  if (size < TrailerSize)
    return;
  if (end != nullptr && size >= FileEnd::Size) {
    file.Seek(size - FileEnd::Size);
    end->Read = file.Read(end->Bytes, FileEnd::Size) == FileEnd::Size;
    fetched.HasTrailer = end->Read;
    if (end->Read)
      std::copy(end->Bytes + ApeFooterSize, end->Bytes + FileEnd::Size, fetched.Trailer);
    return;
  }
  file.Seek(size - TrailerSize);
  fetched.HasTrailer = file.Read(fetched.Trailer, TrailerSize) == TrailerSize;
}

// The window's row: the trailer alone.
class TrailerPlan final : public ReadPlan {
public:
  bool Read(ReadOnlyFile& file, std::string_view, FetchedFile& fetched, FetchBudget*) const override
  {
    ReadTrailer(file, file.Size(), fetched);
    return true;
  }
};

// The command line's tags: the trailer, the ID3v2 tag, or both.
class TaggedPlan final : public ReadPlan {
public:
  explicit TaggedPlan(const ListChoices& choices, bool more = false)
    : tags_(choices.Tags), encoding_(choices.Encoding), parser_(choices.TagParser), more_(more),
      guess_(choices.TrailerCharset == V1Charset::Auto)
  {
  }

  bool Read(ReadOnlyFile& file, std::string_view, FetchedFile& fetched, FetchBudget* budget) const override
  {
    return ReadTags(file, fetched, budget, nullptr, nullptr);
  }

  // Read, also setting `tagEnd` (when not null) to where the ID3v2 tag
  // declares its end, 0 without a tag, -1 when the tag was not looked for;
  // `end` (when not null) takes the bytes before the trailer too.
  bool ReadTags(ReadOnlyFile& file, FetchedFile& fetched, FetchBudget* budget, std::int64_t* tagEnd,
                FileEnd* end) const
  {
    const std::int64_t size = file.Size();
    if (tagEnd != nullptr)
      *tagEnd = -1;
    if (tags_ != TagChoice::V2)
      ReadTrailer(file, size, fetched, end);
    if (tags_ == TagChoice::V1)
      return true;
    // The tag's bytes are held while TagLib reads them, its texts until the
    // row is made.
    thread_local TagBytes tag;
    Admission admission{budget, 0};
    std::int64_t declared = 0;
    const int version = ReadId3v2Bytes(file, size, tag, budget != nullptr ? &Admit : nullptr, &admission, &declared);
    if (version < 0)
      return false;
    // As the file declares it: the bytes read may leave pictures out.
    if (tagEnd != nullptr)
      *tagEnd = std::min(declared, size);
    fetched.V2.MajorVersion = version;
    fetched.V2.WantMore = more_;
    fetched.V2.GuessLatin1 = guess_;
    if (!tag.Empty())
      Parse(tag, fetched.V2);
    tag.Clear();
    if (tag.Capacity() > KeptBufferLimit)
      tag.Release();
    if (admission.Taken > 0) {
      fetched.Held = std::min(fetched.TextBytes(), admission.Taken);
      budget->Give(admission.Taken - fetched.Held);
    }
    return true;
  }

private:
  struct Admission {
    FetchBudget* Budget;
    std::size_t Taken;
  };
  static bool Admit(std::size_t length, void* context)
  {
    auto* admission = static_cast<Admission*>(context);
    if (!admission->Budget->Take(length))
      return false;
    admission->Taken = length;
    return true;
  }

  void Parse(const TagBytes& tag, Id3v2Texts& texts) const
  {
    try {
      parser_(tag.View(), encoding_, texts);
    } catch (...) {
      // Only an allocation can fail: the tag is listed without texts.
      KeepOnlyVersion(texts);
    }
  }

  TagChoice tags_;
  ListEncoding encoding_;
  Id3v2Parser parser_;
  bool more_;
  bool guess_;
};

// Fields an MP3 takes from ID3v2 frames beyond the five texts.
constexpr FieldSet MoreId3v2Fields()
{
  FieldSet set;
  for (Field field : {Field::Track, Field::TrackTotal, Field::Disc, Field::DiscTotal, Field::AlbumArtist, Field::Genre,
                      Field::Composer, Field::Cover})
    set.Add(field);
  return set;
}

// The catalogue of --types and --fields: each file by its kind, MP3 with
// the ID3 rules of TaggedPlan and its first frame, other kinds through
// their own tags; size and time from the open file.
class CatalogPlan final : public ReadPlan {
public:
  CatalogPlan(const ListChoices& choices, FieldSet fields)
    : mp3Tags_(choices, fields.HasAny(MoreId3v2Fields())), readsTrailer_(choices.Tags != TagChoice::V2),
      readsApe_(choices.Tags == TagChoice::Best), audio_(choices.AudioReader), fields_(fields),
      options_{choices.TrailerCharset == V1Charset::Auto}
  {
  }

  bool Read(ReadOnlyFile& file, std::string_view name, FetchedFile& fetched, FetchBudget* budget) const override
  {
    fetched.Kind = AudioKindOfName(name);
    if (fields_.Has(Field::Size) || fields_.Has(Field::Mtime))
      file.Stat(fetched.Size, fetched.ModifiedSeconds);
    switch (fetched.Kind) {
    case AudioKind::Other: return true;
    case AudioKind::Mp3: return ReadMp3(file, fetched, budget);
    default: break;
    }
    if (!audio_(file, fetched.Kind, fields_, fetched.Audio, budget, options_))
      return false;
    // The texts are held until the row is made.
    if (budget != nullptr && fetched.Audio.TextBytes() > 0) {
      if (!budget->Take(fetched.Audio.TextBytes())) {
        fetched.Audio.Clear();
        return false;
      }
      fetched.Held = fetched.Audio.TextBytes();
    }
    return true;
  }

private:
  bool ReadMp3(ReadOnlyFile& file, FetchedFile& fetched, FetchBudget* budget) const
  {
    // An APE tag after the audio, under --tags=best: its texts come between
    // the ID3v2 tag's and the trailer's (the row merges them), as TagLib's
    // MPEG::File merges the three.
    if (readsApe_ && audio_ != nullptr && !audio_(file, AudioKind::Mp3, fields_, fetched.Audio, budget, options_))
      return false;
    fetched.Audio.Format = "mp3";
    std::int64_t audioStart = -1;
    FileEnd end;
    if (!mp3Tags_.ReadTags(file, fetched, budget, &audioStart, &end))
      return false;
    if (!fields_.HasAny(StreamFields()))
      return true;
    const std::int64_t size = file.Size();
    // The audio lies between the ID3v2 tag and the trailer; the tags the
    // run did not ask for are looked at only for where they end.
    if (audioStart < 0) {
      audioStart = 0;
      char head[Id3v2HeaderSize];
      file.Seek(0);
      if (file.Read(head, sizeof head) == sizeof head)
        if (std::optional<Id3v2Header> header = ReadId3v2Header(head, sizeof head))
          audioStart = std::min(header->TagSize, size);
    }
    if (!readsTrailer_)
      ReadTrailer(file, size, fetched, &end);
    std::int64_t audioEnd = fetched.HasTrailer && ReadTagFields(fetched.Trailer) ? size - TrailerSize : size;
    // An APE tag before the trailer is no audio either: where it was read
    // its reader says where it starts, else its footer does, from the
    // bytes read with the trailer when they hold it.
    if (fetched.Audio.TagAfterAudio >= 0) {
      audioEnd = std::min(audioEnd, fetched.Audio.TagAfterAudio);
    } else if (audioEnd - audioStart >= ApeFooterSize) {
      unsigned char footer[ApeFooterSize];
      bool read = false;
      if (end.Read) {
        const char* at = end.Bytes + (FileEnd::Size - (size - audioEnd) - ApeFooterSize);
        std::copy(at, at + ApeFooterSize, reinterpret_cast<char*>(footer));
        read = true;
      } else {
        file.Seek(audioEnd - ApeFooterSize);
        read = file.Read(reinterpret_cast<char*>(footer), sizeof footer) == sizeof footer;
      }
      if (read)
        if (const std::int64_t start = ApeTagStart(footer, audioEnd); start >= audioStart)
          audioEnd = start;
    }
    ReadMpegStream(file, audioStart, std::max(audioStart, audioEnd), fetched.Audio);
    return true;
  }

  TaggedPlan mp3Tags_;
  bool readsTrailer_;
  bool readsApe_;
  AudioTagReader audio_;
  FieldSet fields_;
  AudioReadOptions options_;
};

} // namespace

void FetchedFile::Clear() noexcept
{
  OpenErrno = 0;
  HasTrailer = false;
  V2.MajorVersion = 0;
  V2.ClearTexts();
  ClearKeepingRoom(V2.Track);
  ClearKeepingRoom(V2.Disc);
  V2.Picture = false;
  Kind = AudioKind::Mp3;
  Size = -1;
  ModifiedSeconds = -1;
  Audio.Clear();
  Held = 0;
}

std::size_t FetchedFile::TextBytes() const noexcept
{
  return V2.TextsBytes() + V2.Track.size() + V2.Disc.size() + Audio.TextBytes();
}

bool FetchBudget::Take(std::size_t bytes) noexcept
{
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ - std::min(held, limit_))
      return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

std::unique_ptr<ReadPlan> MakeReadPlan(const ListChoices& choices)
{
  if (!ExtendedRows(choices))
    return std::make_unique<TrailerPlan>();
  if (choices.Tags != TagChoice::V1 && choices.TagParser == nullptr)
    throw std::logic_error("ID3v2 tags need a parser");
  if (!choices.Fields.empty() || !choices.Types.empty() || !choices.Sort.empty() || !choices.Gathered.Empty()) {
    if (choices.AudioReader == nullptr)
      throw std::logic_error("Files of other kinds need a reader");
    return std::make_unique<CatalogPlan>(choices, ChosenFields(choices));
  }
  if (choices.Tags == TagChoice::V1)
    return std::make_unique<TrailerPlan>();
  return std::make_unique<TaggedPlan>(choices);
}

} // namespace melvanta
