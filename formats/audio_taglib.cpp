#include "formats/read_audio.h"

#include "list/genres.h"
#include "list/id3v1.h"
#include "list/id3v2.h"
#include "formats/id3v2_taglib.h"
#include "list/read_plan.h"
#include "runtime/read_only_file.h"
#include "runtime/text_encoding.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/flacfile.h>
#include <taglib/flacproperties.h>
#include <taglib/id3v1genres.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace melvanta {

namespace {

// What one file may cost. TagLib reads headers and tags only, but trusts
// every size it finds; its reads go through AudioStream, which holds them to
// these caps and answers past them as a file that ends there.
// The bytes read from the file: tags with large pictures, and a search for
// a header that a damaged file lacks, stop here.
constexpr std::int64_t MaxReadBytes = std::int64_t{32} << 20;
// The bytes handed to TagLib, the same ones more than once among them.
constexpr std::size_t MaxServedBytes = std::size_t{64} << 20;
// TagLib's reads: a file of tiny chunks or atoms costs TagLib an object
// each, some hundred bytes.
constexpr unsigned MaxReads = 65536;
// Bytes handed to TagLib without asking the budget: the headers and tags of
// nearly every file.
constexpr std::size_t Allowance = 256 * 1024;
// Reads are served from two buffers of this size: the head of the file and
// the last place read elsewhere (the tail, an MP4 file's moov).
constexpr std::size_t WindowSize = 8 * 1024;
// MP4 atoms that TagLib builds a tree of (it recurses into containers
// without a limit): real files have some hundreds, a few levels deep.
constexpr unsigned MaxAtoms = 16384;
constexpr int MaxAtomDepth = 24;
// Top-level atoms read after the moov: the mdat whose size TagLib may take
// the bitrate from, and free or skip atoms, never more than a few.
constexpr int MaxAtomsAfterMoov = 16;

// A file as TagLib's File classes read it: from `base` (past an ID3v2 tag
// that the format does not hold itself) to the end, read only, each read
// held to the caps. Bytes from `cut` on read as the end of the file, and
// those of masked ranges as zeros.
class AudioStream final : public TagLib::IOStream {
public:
  AudioStream(ReadOnlyFile* file, std::string_view memory, std::int64_t size, FetchBudget* budget)
    : file_(file), memory_(memory), size_(size), cut_(size), budget_(budget)
  {
  }
  ~AudioStream() override
  {
    if (budget_ != nullptr && taken_ > 0)
      budget_->Give(taken_);
  }
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // From here on, position 0 is `base` of the file.
  void Rebase(std::int64_t base)
  {
    base_ = std::clamp<std::int64_t>(base, 0, size_);
    position_ = 0;
  }
  void CutAt(std::int64_t position) { cut_ = std::min(cut_, base_ + std::max<std::int64_t>(position, 0)); }
  void Mask(std::int64_t start, std::int64_t length) { masks_.push_back({base_ + start, base_ + start + length}); }
  // True once the budget refused bytes: nothing read is to be kept.
  bool Refused() const { return refused_; }
  // Bytes kept from this file outside the stream, held as TagLib's are.
  bool Keep(std::size_t count) { return Hold(count); }
  // The reads counted against the caps, to be taken back when a reading
  // is given up and begun again another way.
  struct Spent {
    unsigned Reads;
    std::int64_t Bytes;
  };
  Spent Tally() const { return {reads_, readBytes_}; }
  void Restore(Spent spent)
  {
    reads_ = spent.Reads;
    readBytes_ = spent.Bytes;
  }
  std::int64_t Base() const { return base_; }

  // Up to `length` bytes at `position` of the view into `out`, or fewer
  // where the view, the cut or a cap ends them.
  std::size_t ReadAt(std::int64_t position, char* out, std::size_t length)
  {
    if (refused_ || ++reads_ > MaxReads || position < 0)
      return 0;
    const std::int64_t start = base_ + position;
    if (start >= cut_)
      return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length),
                                                                               cut_ - start));
    std::size_t got = 0;
    if (count <= WindowSize) {
      Window* window = Serving(start, count);
      if (window == nullptr)
        return 0;
      got = std::min<std::size_t>(count, static_cast<std::size_t>(window->End() - start));
      std::memcpy(out, window->Room + (start - window->Start), got);
    } else {
      got = ReadFile(start, out, count);
    }
    for (const Range& mask : masks_) {
      const std::int64_t from = std::max(mask.Start, start);
      const std::int64_t to = std::min(mask.End, start + static_cast<std::int64_t>(got));
      if (from < to)
        std::memset(out + (from - start), 0, static_cast<std::size_t>(to - from));
    }
    return got;
  }

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override
  {
    // What TagLib keeps is held from the budget beyond the allowance; the
    // vector is never made larger than what there is to read.
    const std::int64_t left = std::max<std::int64_t>(0, cut_ - (base_ + position_));
    std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), left));
    // A read past a window's size comes from the file: no more than the cap
    // still allows is made room for.
    if (count > WindowSize)
      count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                                              MaxReadBytes - readBytes_));
    if (count == 0 || !Hold(count))
      return {};
    if (masks_.empty() && count <= WindowSize && !refused_ && reads_ < MaxReads) {
      // The common read: straight from the window, copied once.
      const std::int64_t start = base_ + position_;
      if (const Window* window = Serving(start, count); window != nullptr && window->End() >= start + static_cast<std::int64_t>(count)) {
        ++reads_;
        position_ += static_cast<std::int64_t>(count);
        return TagLib::ByteVector(window->Room + (start - window->Start), static_cast<unsigned int>(count));
      }
    }
    TagLib::ByteVector block(static_cast<unsigned int>(count), '\0');
    const std::size_t got = ReadAt(position_, block.data(), count);
    position_ += static_cast<std::int64_t>(got);
    if (got < count)
      return TagLib::ByteVector(block.data(), static_cast<unsigned int>(got)); // its room goes with it
    return block;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position from) override
  {
    const std::int64_t origin = from == Beginning ? 0 : from == Current ? position_ : size_ - base_;
    position_ = std::max<std::int64_t>(0, origin + offset);
  }
  void clear() override {}
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(size_ - base_); }
  void truncate(long) override {}

private:
  struct Range {
    std::int64_t Start;
    std::int64_t End;
  };
  // Its room is the thread's, kept from file to file, never zeroed.
  struct Window {
    explicit Window(char* room) : Room(room) {}
    std::int64_t Start = 0;
    std::size_t Size = 0;
    char* Room;
    std::int64_t End() const { return Start + static_cast<std::int64_t>(Size); }
    bool Holds(std::int64_t start) const { return Size > 0 && start >= Start && start < End(); }
  };

  bool Hold(std::size_t count)
  {
    if (count > MaxServedBytes - std::min(served_, MaxServedBytes))
      return false;
    served_ += count;
    if (budget_ == nullptr || served_ <= Allowance + taken_)
      return true;
    const std::size_t more = served_ - Allowance - taken_;
    if (!budget_->Take(more)) {
      refused_ = true;
      return false;
    }
    taken_ += more;
    return true;
  }

  std::size_t ReadFile(std::int64_t start, char* out, std::size_t count)
  {
    if (readBytes_ >= MaxReadBytes)
      return 0;
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                                            MaxReadBytes - readBytes_));
    std::size_t got = 0;
    if (file_ != nullptr) {
      file_->Seek(start);
      got = file_->Read(out, count);
    } else if (start < static_cast<std::int64_t>(memory_.size())) {
      got = std::min(count, memory_.size() - static_cast<std::size_t>(start));
      std::memcpy(out, memory_.data() + start, got);
    }
    readBytes_ += static_cast<std::int64_t>(count);
    return got;
  }

  // The buffer that holds the bytes at `start`, read in one go when neither
  // does: the head, else a window placed after `start`, or ending past it
  // when TagLib searches backwards.
  Window* Serving(std::int64_t start, std::size_t count)
  {
    if (head_.Holds(start) && (head_.End() >= start + static_cast<std::int64_t>(count) || head_.End() == cut_))
      return &head_;
    if (other_.Holds(start) && (other_.End() >= start + static_cast<std::int64_t>(count) || other_.End() == cut_))
      return &other_;
    Window& window = head_.Size == 0 && start < static_cast<std::int64_t>(WindowSize) ? head_ : other_;
    constexpr auto size = static_cast<std::int64_t>(WindowSize);
    // Near the end, the window is the file's last bytes: the tags there
    // (an APE tag's footer, then the tag, an ID3v1 trailer) come in one read.
    std::int64_t from = &window == &head_ ? 0 : std::max<std::int64_t>(0, std::min(start, cut_ - size));
    if (&window == &other_ && other_.Size > 0 && start < other_.Start)
      from = std::max<std::int64_t>(0, start + static_cast<std::int64_t>(count) - size);
    const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(WindowSize, cut_ - from));
    window.Start = from;
    window.Size = ReadFile(from, window.Room, length);
    return window.Holds(start) ? &window : nullptr;
  }

  ReadOnlyFile* file_; // or, when null, the bytes of memory_
  std::string_view memory_;
  const std::int64_t size_;
  std::int64_t cut_;
  std::int64_t base_ = 0;
  std::int64_t position_ = 0;
  FetchBudget* budget_;
  std::size_t served_ = 0;
  std::size_t taken_ = 0;
  std::int64_t readBytes_ = 0;
  unsigned reads_ = 0;
  bool refused_ = false;
  static char* Room(int which)
  {
    thread_local char rooms[2][WindowSize];
    return rooms[which];
  }
  Window head_{Room(0)};
  Window other_{Room(1)};
  std::vector<Range> masks_;
};

// TagLib's properties turn doubles into ints with a plain cast: what its
// build gives (x86's INT_MIN) for a value an int cannot hold, without the
// undefined behaviour of that cast here.
int TruncatedToInt(double value) noexcept
{
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

FieldSet TagAskedFields()
{
  FieldSet set;
  for (Field field : {Field::Title, Field::Artist, Field::Album, Field::Year, Field::Comment, Field::Track,
                      Field::TrackTotal, Field::Disc, Field::DiscTotal, Field::AlbumArtist, Field::Genre,
                      Field::Composer, Field::Cover, Field::Tags})
    set.Add(field);
  return set;
}

// A text as the records take it: UTF-8, up to its first zero character.
std::string Utf8(const TagLib::String& text)
{
  std::string out = text.to8Bit(true);
  out.resize(std::min(out.size(), out.find('\0')));
  return out;
}

// The leading number of "3" or "3/12", -1 when there is none; the total after
// the slash to `total`.
std::int32_t Number(std::string_view text, std::int32_t* total = nullptr)
{
  auto digits = [](std::string_view part) -> std::int32_t {
    std::size_t i = 0;
    while (i < part.size() && part[i] == ' ')
      ++i;
    std::int64_t value = -1;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9' && value < 100000000; ++i)
      value = (value < 0 ? 0 : value * 10) + (part[i] - '0');
    return static_cast<std::int32_t>(value);
  };
  const std::size_t slash = text.find('/');
  if (total != nullptr && slash != std::string_view::npos && *total < 0)
    *total = digits(text.substr(slash + 1));
  return digits(text.substr(0, slash));
}

// Fills what `info` lacks from texts found by key; each source is asked in
// the order of preference, so the first that has a field gives it.
struct Texts {
  std::string Title, Artist, Album, Date, Comment, AlbumArtist, Genre, Composer, Track, TrackTotal, Disc, DiscTotal;
};

void Fill(std::string& field, const std::string& text)
{
  if (field.empty())
    field = text;
}

void Fill(std::int32_t& field, std::int32_t value)
{
  if (field < 0)
    field = value;
}

void Apply(const Texts& texts, AudioInfo& info)
{
  Fill(info.Title, texts.Title);
  Fill(info.Artist, texts.Artist);
  Fill(info.Album, texts.Album);
  if (info.Year.empty()) {
    // The first four characters of the date.
    std::size_t end = 0;
    for (int count = 0; end < texts.Date.size() && count < 4; ++count)
      do
        ++end;
      while (end < texts.Date.size() && (static_cast<unsigned char>(texts.Date[end]) & 0xC0) == 0x80);
    info.Year = texts.Date.substr(0, end);
  }
  Fill(info.Comment, texts.Comment);
  Fill(info.AlbumArtist, texts.AlbumArtist);
  if (info.Genre.empty())
    info.Genre = std::string(ResolveGenre(texts.Genre));
  Fill(info.Composer, texts.Composer);
  std::int32_t trackTotal = -1;
  std::int32_t discTotal = -1;
  if (info.Track < 0 && !texts.Track.empty())
    info.Track = Number(texts.Track, &trackTotal);
  if (info.Disc < 0 && !texts.Disc.empty())
    info.Disc = Number(texts.Disc, &discTotal);
  Fill(info.TrackTotal, !texts.TrackTotal.empty() ? Number(texts.TrackTotal) : trackTotal);
  Fill(info.DiscTotal, !texts.DiscTotal.empty() ? Number(texts.DiscTotal) : discTotal);
}

void AddTagName(AudioInfo& info, std::string_view name)
{
  if (info.TagCount < std::size(info.TagNames))
    info.TagNames[info.TagCount++] = name;
}

// The first of `keys` that the map holds, its values joined as TagLib joins them.
template <typename Map>
std::string Lookup(const Map& map, std::initializer_list<const char*> keys)
{
  for (const char* key : keys) {
    auto found = map.find(key);
    if (found != map.end() && !found->second.isEmpty()) {
      std::string text = Utf8(found->second.toString(" "));
      if (!text.empty())
        return text;
    }
  }
  return {};
}

// The texts of a tag through TagLib's common names (Xiph comments keep
// their own, which are the same but for the totals).
template <typename Map>
Texts TextsOf(const Map& map)
{
  Texts t;
  t.Title = Lookup(map, {"TITLE"});
  t.Artist = Lookup(map, {"ARTIST"});
  t.Album = Lookup(map, {"ALBUM"});
  t.Date = Lookup(map, {"DATE", "YEAR"});
  t.Comment = Lookup(map, {"COMMENT", "DESCRIPTION"});
  t.AlbumArtist = Lookup(map, {"ALBUMARTIST", "ALBUM ARTIST"});
  t.Genre = Lookup(map, {"GENRE"});
  t.Composer = Lookup(map, {"COMPOSER"});
  t.Track = Lookup(map, {"TRACKNUMBER", "TRACK"});
  t.TrackTotal = Lookup(map, {"TRACKTOTAL", "TOTALTRACKS"});
  t.Disc = Lookup(map, {"DISCNUMBER", "DISC"});
  t.DiscTotal = Lookup(map, {"DISCTOTAL", "TOTALDISCS"});
  return t;
}

bool Has(const TagLib::Tag* tag) { return tag != nullptr && !tag->isEmpty(); }

void ReadXiph(TagLib::Ogg::XiphComment* comment, AudioInfo& info)
{
  if (comment == nullptr || comment->isEmpty())
    return;
  AddTagName(info, "Vorbis");
  Apply(TextsOf(comment->fieldListMap()), info);
  // METADATA_BLOCK_PICTURE and COVERART are read into pictures.
  if (!comment->pictureList().isEmpty())
    info.Cover = true;
}

void ReadApe(TagLib::APE::Tag* tag, AudioInfo& info)
{
  if (!Has(tag) && (tag == nullptr || tag->itemListMap().isEmpty()))
    return;
  AddTagName(info, "APE");
  Apply(TextsOf(tag->properties()), info);
  for (const auto& item : tag->itemListMap())
    if (item.first.upper().startsWith("COVER ART"))
      info.Cover = true;
}

void ReadMp4(const TagLib::MP4::ItemMap& items, AudioInfo& info)
{
  AddTagName(info, "MP4");
  auto text = [&](const char* key) {
    auto found = items.find(key);
    return found == items.end() ? std::string() : Utf8(found->second.toStringList().toString(" "));
  };
  Texts t;
  t.Title = text("\251nam");
  t.Artist = text("\251ART");
  t.Album = text("\251alb");
  t.Date = text("\251day");
  t.Comment = text("\251cmt");
  t.AlbumArtist = text("aART");
  t.Genre = text("\251gen"); // TagLib gives a numeric gnre its name here
  t.Composer = text("\251wrt");
  Apply(t, info);
  // trkn and disk: a number and a total, 0 for none.
  for (const auto& [key, number, total] :
       {std::tuple{"trkn", &info.Track, &info.TrackTotal}, std::tuple{"disk", &info.Disc, &info.DiscTotal}}) {
    auto found = items.find(key);
    if (found == items.end())
      continue;
    const TagLib::MP4::Item::IntPair pair = found->second.toIntPair();
    Fill(*number, pair.first > 0 ? pair.first : -1);
    Fill(*total, pair.second > 0 ? pair.second : -1);
  }
  if (items.contains("covr"))
    info.Cover = true;
}

void ReadAsf(TagLib::ASF::Tag* tag, AudioInfo& info)
{
  if (tag == nullptr || (tag->isEmpty() && tag->attributeListMap().isEmpty()))
    return;
  AddTagName(info, "ASF");
  Texts t = TextsOf(tag->properties());
  // WM/TrackNumber alone, or WM/Track (counted from 0) of old files.
  if (t.Track.empty() && tag->contains("WM/Track")) {
    const TagLib::ASF::AttributeList& list = tag->attribute("WM/Track");
    if (!list.isEmpty())
      t.Track = std::to_string(list.front().toUInt() + 1);
  }
  Apply(t, info);
  if (tag->contains("WM/Picture"))
    info.Cover = true;
}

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

// An ID3v2 tag's bytes, read through the reader the MP3 files use, with its
// caps on what a tag may cost.
void ReadId3v2(std::string_view bytes, AudioInfo& info)
{
  Id3v2Texts texts;
  texts.WantMore = true;
  ReadId3v2FromBytes(bytes, ListEncoding::Utf8, texts);
  if (texts.MajorVersion == 0)
    return;
  AddTagName(info, Id3v2TagName(texts.MajorVersion));
  Texts t;
  t.Title = texts.Title;
  t.Artist = texts.Artist;
  t.Album = texts.Album;
  t.Date = texts.Year;
  t.Comment = texts.Comment;
  t.AlbumArtist = texts.AlbumArtist;
  t.Genre = texts.Genre;
  t.Composer = texts.Composer;
  t.Track = texts.Track;
  t.Disc = texts.Disc;
  Apply(t, info);
  if (texts.Picture)
    info.Cover = true;
}

// The ID3v2 tag of the `length` bytes at `position` of the view.
void ReadId3v2At(AudioStream& stream, std::int64_t position, std::int64_t length, AudioInfo& info)
{
  length = std::min<std::int64_t>(length, static_cast<std::int64_t>(Id3v2HeaderSize + Id3v2BodyLimit));
  stream.seek(static_cast<long>(position), TagLib::IOStream::Beginning);
  const TagLib::ByteVector bytes = stream.readBlock(static_cast<unsigned long>(std::max<std::int64_t>(length, 0)));
  if (!bytes.isEmpty())
    ReadId3v2(std::string_view(bytes.data(), bytes.size()), info);
}

// The ID3v1 trailer, its texts read as the MP3 files' are by default
// (Windows-1251); its genre byte and ID3v1.1 track too.
void ReadId3v1(AudioStream& stream, AudioInfo& info)
{
  const std::int64_t length = stream.length();
  if (length < TrailerSize)
    return;
  char trailer[TrailerSize];
  if (stream.ReadAt(length - TrailerSize, trailer, TrailerSize) != TrailerSize)
    return;
  const std::optional<TagFields> fields = ReadTagFields(trailer);
  if (!fields)
    return;
  AddTagName(info, "ID3v1");
  auto text = [](std::string_view bytes) {
    std::string out;
    AppendUtf8FromCp1251(out, bytes);
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
    return out;
  };
  Texts t;
  t.Title = text(fields->Title);
  t.Artist = text(fields->Artist);
  t.Album = text(fields->Album);
  t.Date = text(fields->Year);
  t.Comment = text(fields->Comment);
  t.Genre = std::string(Id3v1GenreName(static_cast<unsigned char>(trailer[127])));
  if (trailer[125] == 0 && trailer[126] != 0)
    t.Track = std::to_string(static_cast<unsigned char>(trailer[126]));
  Apply(t, info);
}

// An ID3v2 tag before a stream whose format does not hold one (FLAC, APE,
// TTA, WavPack, Musepack): read here, and hidden from TagLib.
void SkipId3v2Prefix(AudioStream& stream, AudioInfo& prefix)
{
  char head[Id3v2HeaderSize];
  if (stream.ReadAt(0, head, sizeof head) != sizeof head)
    return;
  const std::optional<Id3v2Header> header = ReadId3v2Header(head, sizeof head);
  if (!header)
    return;
  ReadId3v2At(stream, 0, header->TagSize, prefix);
  stream.Rebase(header->TagSize);
}

std::int32_t Positive(int value) { return value > 0 ? value : -1; }

void ReadProperties(const TagLib::AudioProperties* properties, AudioInfo& info)
{
  if (properties == nullptr)
    return;
  info.LengthMillis = properties->lengthInMilliseconds() > 0 ? properties->lengthInMilliseconds() : -1;
  info.Bitrate = Positive(properties->bitrate());
  info.SampleRate = Positive(properties->sampleRate());
  info.Channels = Positive(properties->channels());
}

// The length from a count of samples, exact where TagLib rounds to whole
// milliseconds from a rate in whole kbit/s.
void LengthFromSamples(unsigned long long samples, AudioInfo& info)
{
  if (samples > 0 && info.SampleRate > 0)
    info.LengthMillis = static_cast<std::int64_t>((samples * 1000 + static_cast<unsigned long long>(info.SampleRate) / 2) /
                                                  static_cast<unsigned long long>(info.SampleRate));
}

// A stream of a kind that keeps APE tags (APE, WavPack, Musepack): the tag
// and the properties, the length from the samples.
template <class File>
void ReadApeTagged(AudioStream& stream, bool properties, TagLib::AudioProperties::ReadStyle style, AudioInfo& info)
{
  File file(&stream, properties, style);
  if (!file.isValid())
    return;
  ReadApe(file.hasAPETag() ? file.APETag() : nullptr, info);
  ReadProperties(file.audioProperties(), info);
  if (const auto* p = file.audioProperties())
    LengthFromSamples(p->sampleFrames(), info);
}

// A FLAC stream's metadata blocks, walked here rather than by TagLib's
// FLAC::File, which reads every block whole, pictures and padding
// included, and gives nothing of a file whose last block is cut short:
// STREAMINFO and the Vorbis comment are read and handed to TagLib, a
// picture is only noted. False when the view does not start with the
// stream's marker (TagLib's File then searches for it).
bool ReadFlacBlocks(AudioStream& stream, bool properties, AudioInfo& info)
{
  char marker[4];
  if (stream.ReadAt(0, marker, 4) != 4 || std::memcmp(marker, "fLaC", 4) != 0)
    return false;
  const std::int64_t length = stream.length();
  std::int64_t position = 4;
  TagLib::ByteVector streamInfo;
  bool commentRead = false;
  std::int64_t streamStart = -1;
  while (position + 4 <= length) {
    unsigned char header[4];
    if (stream.ReadAt(position, reinterpret_cast<char*>(header), 4) != 4)
      break;
    const int type = header[0] & 0x7F;
    const bool last = (header[0] & 0x80) != 0;
    const std::int64_t size = (std::int64_t{header[1]} << 16) | (header[2] << 8) | header[3];
    if ((position == 4 && type != 0) || position + 4 + size > length)
      break; // not FLAC after all, or cut short: what came before stays
    if (type == 0 && properties && streamInfo.isEmpty()) {
      stream.seek(static_cast<long>(position + 4), TagLib::IOStream::Beginning);
      streamInfo = stream.readBlock(static_cast<unsigned long>(size));
    } else if (type == 4 && !commentRead) {
      stream.seek(static_cast<long>(position + 4), TagLib::IOStream::Beginning);
      const TagLib::ByteVector comment = stream.readBlock(static_cast<unsigned long>(size));
      if (comment.size() == size) {
        TagLib::Ogg::XiphComment xiph(comment);
        ReadXiph(&xiph, info);
      }
      commentRead = true;
    } else if (type == 6) {
      info.Cover = true;
    }
    position += 4 + size;
    if (last) {
      streamStart = position;
      break;
    }
  }
  if (!streamInfo.isEmpty()) {
    char tag[3];
    const bool trailer = length >= TrailerSize && stream.ReadAt(length - TrailerSize, tag, 3) == 3 &&
                         std::memcmp(tag, "TAG", 3) == 0;
    const std::int64_t start = streamStart >= 0 ? streamStart : position;
    const std::int64_t audio = std::max<std::int64_t>(0, length - start - (trailer ? TrailerSize : 0));
    const TagLib::FLAC::Properties p(streamInfo, static_cast<long>(audio), TagLib::AudioProperties::Average);
    ReadProperties(&p, info);
    LengthFromSamples(p.sampleFrames(), info);
  }
  return true;
}

// The first packet of an Ogg stream tells its codec.
enum class OggCodec { Unknown, Vorbis, Flac, Opus, Speex };

OggCodec OggCodecOf(AudioStream& stream)
{
  char page[27 + 255 + 8];
  const std::size_t got = stream.ReadAt(0, page, sizeof page);
  if (got < 28 || std::memcmp(page, "OggS", 4) != 0)
    return OggCodec::Unknown;
  const std::size_t start = 27 + static_cast<unsigned char>(page[26]);
  if (got < start + 8)
    return OggCodec::Unknown;
  const std::string_view packet(page + start, got - start);
  if (packet.substr(0, 7) == "\x01vorbis")
    return OggCodec::Vorbis;
  if (packet.substr(0, 5) == "\x7F" "FLAC")
    return OggCodec::Flac;
  if (packet.substr(0, 8) == "OpusHead")
    return OggCodec::Opus;
  if (packet.substr(0, 8) == "Speex   ")
    return OggCodec::Speex;
  return OggCodec::Unknown;
}

// Ogg Vorbis, Opus, Speex and FLAC are read here rather than by TagLib's Ogg
// File classes, whose XiphComment decodes every picture in the comment (a cover
// is some hundred KiB of base64) when a cover's presence is all the list
// needs. What is read follows TagLib 1.13 step by step, so that the fields
// come out as its File and Properties classes give them: the pages as
// Ogg::File reads them, the packets as it assembles them, the comment parsed
// by its XiphComment without the pictures, the properties computed as its
// Properties classes compute them.

// Pages walked for the header packets: a cover of some MiB in pages of 4 KiB.
constexpr std::size_t MaxOggPages = 8192;
// How far from the end the last page is searched for: a page is at most
// 64 KiB, the rest room for a tag appended to the file. TagLib would search
// the whole file, and a page found that far back gives no true length.
constexpr std::int64_t OggTailSearch = std::int64_t{1} << 20;

// TagLib's ByteVector::toUInt and kin: little or big endian, fewer bytes
// where the data ends, 0 past it.
template <typename Bytes>
std::uint64_t NumberAt(const Bytes& byte, std::uint64_t size, std::uint64_t pos, unsigned width, bool bigEndian)
{
  if (pos >= size)
    return 0;
  const auto count = static_cast<unsigned>(std::min<std::uint64_t>(width, size - pos));
  std::uint64_t sum = 0;
  for (unsigned i = 0; i < count; ++i)
    sum |= std::uint64_t{byte(pos + i)} << ((bigEndian ? count - 1 - i : i) * 8);
  return sum;
}

std::uint32_t LeAt(std::string_view data, std::uint64_t pos, unsigned width = 4)
{
  auto byte = [&](std::uint64_t i) { return static_cast<unsigned char>(data[static_cast<std::size_t>(i)]); };
  return static_cast<std::uint32_t>(NumberAt(byte, data.size(), pos, width, false));
}

// An Ogg page's header, as Ogg::PageHeader reads it.
struct OggPage {
  std::int64_t Offset = 0;
  std::int64_t Granule = 0;
  std::int64_t DataSize = 0;
  unsigned HeaderSize = 0; // 27 and the lacing values
  unsigned FirstPacket = 0;
  unsigned PacketCount = 0;
  bool LastPacketCompleted = false;
  bool LastOfStream = false;
  // The index of the first packet of the page after this one.
  unsigned NextPacket() const { return FirstPacket + PacketCount - (LastPacketCompleted ? 0 : 1); }
};

// The page at `offset`: false where TagLib finds no valid page. The sizes
// of its packets to `sizes` when given.
bool ReadOggPage(AudioStream& stream, std::int64_t offset, OggPage& page, std::vector<std::int64_t>* sizes = nullptr)
{
  unsigned char header[27 + 255];
  if (stream.ReadAt(offset, reinterpret_cast<char*>(header), 27) != 27 || std::memcmp(header, "OggS", 4) != 0)
    return false;
  const unsigned segments = header[26];
  if (segments < 1 || stream.ReadAt(offset + 27, reinterpret_cast<char*>(header + 27), segments) != segments)
    return false;
  page = {};
  page.Offset = offset;
  page.LastOfStream = (header[5] & 4) != 0;
  std::uint64_t granule = 0;
  for (int i = 7; i >= 0; --i)
    granule = (granule << 8) | header[6 + i];
  page.Granule = static_cast<std::int64_t>(granule);
  page.HeaderSize = 27 + segments;
  std::int64_t packet = 0;
  if (sizes != nullptr)
    sizes->clear();
  for (unsigned i = 0; i < segments; ++i) {
    const unsigned lacing = header[27 + i];
    page.DataSize += lacing;
    packet += lacing;
    if (lacing < 255) {
      ++page.PacketCount;
      if (sizes != nullptr)
        sizes->push_back(packet);
      packet = 0;
    }
  }
  page.LastPacketCompleted = packet == 0;
  if (!page.LastPacketCompleted) {
    ++page.PacketCount;
    if (sizes != nullptr)
      sizes->push_back(packet);
  }
  return true;
}

// A packet's bytes.
struct OggPacket {
  std::unique_ptr<char[]> Bytes;
  std::size_t Room = 0;
  std::size_t Size = 0;
  std::string_view View() const { return {Bytes.get(), Size}; }
};

// The packets of an Ogg stream as Ogg::File::packet gives them: the pages
// are read as far as the packet asked for, in the order TagLib asks, for a
// page that ends the stream makes that one ask fail.
class OggPackets {
public:
  explicit OggPackets(AudioStream& stream) : stream_(stream), length_(stream.length()) {}

  // Packet `i`'s bytes; false when TagLib gives none, or the budget refuses.
  bool Read(unsigned i, OggPacket& out)
  {
    out.Size = 0;
    const std::int64_t size = Size(i);
    if (size <= 0)
      return size == 0 && !pieces_.empty();
    // Made room for once, its size known: a cover is some hundred KiB.
    if (!stream_.Keep(static_cast<std::size_t>(size)))
      return false;
    if (out.Room < static_cast<std::size_t>(size)) {
      out.Bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
      out.Room = static_cast<std::size_t>(size);
    }
    for (const Piece& piece : pieces_) {
      const std::int64_t count = std::clamp<std::int64_t>(length_ - piece.Offset, 0, piece.Size);
      if (count > 0)
        out.Size += stream_.ReadAt(piece.Offset, out.Bytes.get() + out.Size, static_cast<std::size_t>(count));
    }
    return true;
  }

  // Packet `i`'s size as TagLib reads it, without reading it.
  std::int64_t Size(unsigned i)
  {
    if (!Place(i)) {
      pieces_.clear();
      return 0;
    }
    std::int64_t size = 0;
    for (const Piece& piece : pieces_)
      size += std::clamp<std::int64_t>(length_ - piece.Offset, 0, piece.Size);
    return size;
  }

private:
  struct Piece {
    std::int64_t Offset;
    std::int64_t Size;
  };

  // Ogg::File::readPages.
  bool ReadPages(unsigned i)
  {
    while (true) {
      unsigned index = 0;
      std::int64_t offset = 0; // the first "OggS": the codec was told from a page there
      if (!pages_.empty()) {
        index = pages_.back().NextPacket();
        offset = pages_.back().Offset + pages_.back().HeaderSize + pages_.back().DataSize;
      }
      if (index > i)
        return true;
      OggPage page;
      if (pages_.size() >= MaxOggPages || !ReadOggPage(stream_, offset, page))
        return false;
      page.FirstPacket = index;
      pages_.push_back(page);
      if (page.LastOfStream)
        return false;
    }
  }

  // Where packet `i` lies: a part in the page where it starts, then the
  // first packet of each page it goes on into.
  bool Place(unsigned i)
  {
    pieces_.clear();
    if (!ReadPages(i))
      return false;
    // From the page where an earlier packet began (an Ogg FLAC stream's
    // metadata is asked for packet by packet): none of a later one is
    // before it.
    std::size_t k = i >= hintPacket_ ? hint_ : 0;
    while (k < pages_.size() && (i < pages_[k].FirstPacket || i > pages_[k].FirstPacket + pages_[k].PacketCount - 1))
      ++k;
    if (k == pages_.size())
      return false;
    hint_ = k;
    hintPacket_ = i;
    OggPage page;
    if (!ReadOggPage(stream_, pages_[k].Offset, page, &sizes_))
      return false;
    std::int64_t offset = page.Offset + page.HeaderSize;
    for (unsigned j = 0; j < i - pages_[k].FirstPacket; ++j)
      offset += sizes_[j];
    pieces_.push_back({offset, sizes_[i - pages_[k].FirstPacket]});
    while (pages_[k].NextPacket() <= i) {
      if (++k == pages_.size() || !ReadOggPage(stream_, pages_[k].Offset, page, &sizes_))
        return false;
      pieces_.push_back({page.Offset + page.HeaderSize, sizes_.front()});
    }
    return true;
  }

  AudioStream& stream_;
  const std::int64_t length_;
  std::vector<OggPage> pages_;
  std::vector<Piece> pieces_;
  std::vector<std::int64_t> sizes_;
  std::size_t hint_ = 0;
  unsigned hintPacket_ = 0;
};

// The last page's offset as File::rfind("OggS") finds it: backwards from
// the end in blocks of 1024 bytes, the first ending 4 bytes past it, a
// match across two blocks not seen. -1 when there is none in the tail.
std::int64_t LastOggPage(AudioStream& stream)
{
  constexpr std::int64_t block = 1024;
  const std::int64_t length = stream.length();
  std::int64_t offset = length + 4;
  std::int64_t size = block;
  char buffer[block];
  while (true) {
    if (offset > size) {
      offset -= size;
    } else {
      size = offset;
      offset = 0;
    }
    if (size == 0 || offset + size <= length - OggTailSearch)
      return -1;
    const std::size_t got = stream.ReadAt(offset, buffer, static_cast<std::size_t>(size));
    if (got == 0)
      return -1;
    // The last "OggS" wholly inside the block.
    for (std::size_t end = got >= 4 ? got - 3 : 0; end > 0;) {
      const auto* found = static_cast<const char*>(::memrchr(buffer, 'O', end));
      if (found == nullptr)
        break;
      if (std::memcmp(found, "OggS", 4) == 0)
        return offset + (found - buffer);
      end = static_cast<std::size_t>(found - buffer);
    }
  }
}

// Base64 as ByteVector::fromBase64 takes it.
constexpr signed char Base64Value(unsigned char c)
{
  return c >= 'A' && c <= 'Z'   ? static_cast<signed char>(c - 'A')
         : c >= 'a' && c <= 'z' ? static_cast<signed char>(c - 'a' + 26)
         : c >= '0' && c <= '9' ? static_cast<signed char>(c - '0' + 52)
         : c == '+'             ? 62
         : c == '/'             ? 63
                                : -1;
}

// Whether every byte is a base64 digit: 16 at a time, a cover's text being
// long.
bool AllBase64(const unsigned char* text, std::size_t size)
{
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Mask = signed char __attribute__((vector_size(16)));
  Mask all = ~Mask{};
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    Bytes c;
    std::memcpy(&c, text + i, 16);
    const Bytes lower = c | 0x20;
    all &= ((lower - 'a') < 26) | ((c - '0') < 10) | (c == '+') | (c == '/');
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &all, sizeof halves);
  if (halves[0] != ~std::uint64_t{0} || halves[1] != ~std::uint64_t{0})
    return false;
  for (; i < size; ++i)
    if (Base64Value(text[i]) < 0)
      return false;
  return true;
}

// The size of what ByteVector::fromBase64 decodes `text` to, 0 when it
// gives nothing.
std::uint32_t Base64Size(std::string_view text)
{
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (size < 4 || size % 4 != 0 || !AllBase64(s, size - 4))
    return 0;
  const unsigned char* last = s + size - 4;
  const auto whole = static_cast<std::uint32_t>((size - 4) / 4 * 3);
  if (Base64Value(last[0]) < 0 || Base64Value(last[1]) < 0)
    return 0;
  if (last[2] == '=')
    return whole + 1;
  if (Base64Value(last[2]) < 0)
    return 0;
  if (last[3] == '=')
    return whole + 2;
  return Base64Value(last[3]) < 0 ? 0 : whole + 3;
}

// Whether FLAC::Picture::parse takes the picture block that `text`
// (valid base64 of `size` bytes) decodes to; its sizes are checked with
// its unsigned arithmetic.
bool ParsesAsPicture(std::string_view text, std::uint32_t size)
{
  auto byte = [&](std::uint64_t k) {
    const char* quad = text.data() + k / 3 * 4;
    auto value = [&](int i) { return static_cast<unsigned>(std::max<signed char>(Base64Value(static_cast<unsigned char>(quad[i])), 0)); };
    switch (k % 3) {
    case 0: return static_cast<unsigned char>((value(0) << 2) | (value(1) >> 4));
    case 1: return static_cast<unsigned char>(((value(1) & 0x0F) << 4) | (value(2) >> 2));
    default: return static_cast<unsigned char>(((value(2) & 0x03) << 6) | value(3));
    }
  };
  auto be32 = [&](std::uint32_t pos) { return static_cast<std::uint32_t>(NumberAt(byte, size, pos, 4, true)); };
  if (size < 32)
    return false;
  std::uint32_t pos = 8;
  const std::uint32_t mimeLength = be32(4);
  if (pos + mimeLength + 24 > size)
    return false;
  pos += mimeLength;
  const std::uint32_t descriptionLength = be32(pos);
  pos += 4;
  if (pos + descriptionLength + 20 > size)
    return false;
  pos += descriptionLength + 16;
  const std::uint32_t dataLength = be32(pos);
  pos += 4;
  return pos + dataLength <= size;
}

bool SameLetters(std::string_view key, std::string_view upper)
{
  if (key.size() != upper.size())
    return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if ((key[i] >= 'a' && key[i] <= 'z' ? key[i] - 'a' + 'A' : key[i]) != upper[i])
      return false;
  return true;
}

void PutLe32(TagLib::ByteVector& out, std::uint32_t value)
{
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)};
  out.append(TagLib::ByteVector(bytes, 4));
}

// A Vorbis comment, as XiphComment reads it, its pictures only noted: the
// fields XiphComment::parse would walk are handed to it without the
// METADATA_BLOCK_PICTURE and COVERART ones, and a picture counts as it
// would count there. A comment it walks in any other way (sizes that wrap,
// a key with a zero byte) is handed to it whole.
void ReadOggComment(std::string_view data, AudioInfo& info)
{
  const auto size = static_cast<std::uint32_t>(data.size());
  std::vector<std::string_view> kept;
  bool pictures = false;
  bool cover = false;
  bool whole = false;
  std::uint64_t pos = 4 + std::uint64_t{LeAt(data, 0)};
  const std::uint32_t count = LeAt(data, pos);
  pos += 4;
  if (pos > UINT32_MAX)
    whole = true;
  else if (count > (size - 8u) / 4u)
    return; // XiphComment takes no field
  for (std::uint32_t i = 0; i < count && !whole; ++i) {
    const std::uint32_t length = LeAt(data, pos);
    const std::uint64_t start = pos + 4;
    pos = start + length;
    if (pos > UINT32_MAX) {
      whole = true;
      break;
    }
    if (pos > size)
      break;
    const std::string_view entry = data.substr(static_cast<std::size_t>(start), length);
    const std::size_t sep = entry.find('=');
    const std::string_view key = entry.substr(0, sep);
    if (sep != std::string_view::npos && key.find('\0') != std::string_view::npos) {
      whole = true; // TagLib's key ends at the zero
      break;
    }
    const bool flac = SameLetters(key, "METADATA_BLOCK_PICTURE");
    if (sep == std::string_view::npos || (!flac && !SameLetters(key, "COVERART"))) {
      kept.push_back(entry);
      continue;
    }
    pictures = true;
    if (!cover) {
      const std::string_view text = entry.substr(sep + 1);
      const std::uint32_t decoded = Base64Size(text);
      cover = decoded > 0 && (!flac || ParsesAsPicture(text, decoded));
    }
  }
  if (whole || !pictures) {
    TagLib::Ogg::XiphComment comment(TagLib::ByteVector(data.data(), size));
    ReadXiph(&comment, info);
    return;
  }
  TagLib::ByteVector reduced;
  PutLe32(reduced, 0);
  PutLe32(reduced, static_cast<std::uint32_t>(kept.size()));
  for (std::string_view entry : kept) {
    PutLe32(reduced, static_cast<std::uint32_t>(entry.size()));
    reduced.append(TagLib::ByteVector(entry.data(), static_cast<unsigned int>(entry.size())));
  }
  TagLib::Ogg::XiphComment comment(reduced);
  ReadXiph(&comment, info);
  if (cover && !comment.isEmpty())
    info.Cover = true;
}

// The length and bitrate as the Vorbis, Opus and Speex Properties classes
// compute them from the first and last pages' positions, `skip` samples
// less, at `rate` per second: the file's bytes less those of the first
// `headers` packets.
void OggLength(AudioStream& stream, OggPackets& packets, std::int64_t skip, int rate, unsigned headers,
               int& lengthMillis, int& bitrate)
{
  OggPage first;
  OggPage last;
  const std::int64_t lastOffset = LastOggPage(stream);
  if (!ReadOggPage(stream, 0, first) || lastOffset < 0 || !ReadOggPage(stream, lastOffset, last))
    return;
  const long long start = first.Granule;
  const long long end = last.Granule;
  if (start < 0 || end < 0 || rate <= 0)
    return;
  const long long frameCount = end - start - skip;
  if (frameCount <= 0)
    return;
  const double length = static_cast<double>(frameCount) * 1000.0 / rate;
  long fileLengthWithoutOverhead = stream.length();
  for (unsigned i = 0; i < headers; ++i)
    fileLengthWithoutOverhead -= static_cast<long>(packets.Size(i));
  lengthMillis = TruncatedToInt(length + 0.5);
  bitrate = TruncatedToInt(static_cast<double>(fileLengthWithoutOverhead) * 8.0 / length + 0.5);
}

void SetStreamFields(int lengthMillis, int bitrate, int sampleRate, int channels, AudioInfo& info)
{
  info.LengthMillis = lengthMillis > 0 ? lengthMillis : -1;
  info.Bitrate = Positive(bitrate);
  info.SampleRate = Positive(sampleRate);
  info.Channels = Positive(channels);
}

// An Ogg FLAC stream, read as Ogg::FLAC::File reads it: its metadata
// blocks a packet each, STREAMINFO first, to the block marked last.
void ReadOggFlac(AudioStream& stream, bool properties, AudioInfo& info)
{
  OggPackets packets(stream);
  OggPacket packet;
  unsigned index = 0;
  packets.Read(index, packet);
  std::string_view block = packet.View();
  if (block.empty())
    return;
  if (block.substr(0, 4) != "fLaC") {
    // The mapping of FLAC 1.1.1 and later: a header, then the first block.
    if (block.size() < 13 || block[0] != '\x7F' || block.substr(1, 4) != "FLAC" || (block[5] != 1 && block[6] != 0) ||
        block.substr(9, 4) != "fLaC")
      return;
    block = block.substr(13);
  } else {
    packets.Read(++index, packet);
    block = packet.View();
  }
  auto header = [&](bool& last, std::uint32_t& length) {
    last = (block[0] & 0x80) != 0;
    length = (std::uint32_t{static_cast<unsigned char>(block[1])} << 16) |
             (std::uint32_t{static_cast<unsigned char>(block[2])} << 8) | static_cast<unsigned char>(block[3]);
    return block[0] & 0x7F;
  };
  if (block.size() < 4)
    return;
  bool last = false;
  std::uint32_t length = 0;
  if (header(last, length) != 0)
    return;
  long overhead = length;
  const std::string_view streamInfo = block.substr(4, length);
  const TagLib::ByteVector streamInfoData(streamInfo.data(), static_cast<unsigned int>(streamInfo.size()));
  std::string comment;
  bool hasComment = false;
  while (!last) {
    packets.Read(++index, packet);
    block = packet.View();
    if (block.size() < 4)
      return;
    const int type = header(last, length);
    overhead += length;
    if (type == 4) {
      comment.assign(block.substr(4, length));
      hasComment = true;
    }
  }
  packet = {};
  if (hasComment)
    ReadOggComment(comment, info);
  if (properties) {
    const TagLib::FLAC::Properties p(streamInfoData, stream.length() - overhead, TagLib::AudioProperties::Average);
    ReadProperties(&p, info);
    LengthFromSamples(p.sampleFrames(), info);
  }
}

// An Ogg Vorbis, Opus or Speex stream, read as Vorbis::File, Opus::File and
// Speex::File read it: their packets in their order, the same checks.
void ReadOggStream(AudioStream& stream, OggCodec codec, bool properties, AudioInfo& info)
{
  OggPackets packets(stream);
  OggPacket headPacket;
  OggPacket commentPacket;
  switch (codec) {
  case OggCodec::Vorbis:
    if (!packets.Read(1, commentPacket) || commentPacket.View().substr(0, 7) != "\x03vorbis")
      return;
    ReadOggComment(commentPacket.View().substr(7), info);
    break;
  case OggCodec::Opus:
    if (!packets.Read(0, headPacket) || headPacket.View().substr(0, 8) != "OpusHead" ||
        !packets.Read(1, commentPacket) || commentPacket.View().substr(0, 8) != "OpusTags")
      return;
    ReadOggComment(commentPacket.View().substr(8), info);
    break;
  case OggCodec::Speex:
    if (!packets.Read(0, headPacket) || headPacket.View().substr(0, 8) != "Speex   ")
      return;
    packets.Read(1, commentPacket);
    ReadOggComment(commentPacket.View(), info);
    break;
  case OggCodec::Flac:
  case OggCodec::Unknown: return;
  }
  if (!properties)
    return;
  commentPacket = {};
  int lengthMillis = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int channels = 0;
  if (codec == OggCodec::Vorbis) {
    packets.Read(0, headPacket);
    const std::string_view head = headPacket.View();
    if (head.size() < 28 || head.substr(0, 7) != "\x01vorbis") {
      SetStreamFields(0, 0, 0, 0, info);
      return;
    }
    channels = static_cast<unsigned char>(head[11]);
    sampleRate = static_cast<int>(LeAt(head, 12));
    const int maximum = static_cast<int>(LeAt(head, 16));
    const int nominal = static_cast<int>(LeAt(head, 20));
    const int minimum = static_cast<int>(LeAt(head, 24));
    OggLength(stream, packets, 0, sampleRate, 3, lengthMillis, bitrate);
    if (bitrate == 0 && nominal > 0)
      bitrate = static_cast<int>(nominal / 1000.0 + 0.5);
    if (minimum > 0 && minimum == maximum)
      info.Mode = BitrateMode::Cbr;
  } else if (codec == OggCodec::Opus) {
    const std::string_view head = headPacket.View(); // packet 0, as TagLib reads it again
    channels = head.size() > 9 ? static_cast<unsigned char>(head[9]) : 0;
    sampleRate = 48000;
    const auto preSkip = static_cast<unsigned short>(LeAt(head, 10, 2));
    OggLength(stream, packets, preSkip, 48000, 2, lengthMillis, bitrate);
  } else {
    const std::string_view head = headPacket.View();
    if (head.size() >= 64) {
      sampleRate = static_cast<int>(LeAt(head, 36));
      channels = static_cast<int>(LeAt(head, 48));
      const int nominal = static_cast<int>(LeAt(head, 52));
      OggLength(stream, packets, 0, sampleRate, 2, lengthMillis, bitrate);
      if (bitrate == 0 && nominal > 0)
        bitrate = static_cast<int>(nominal / 1000.0 + 0.5);
    }
  }
  SetStreamFields(lengthMillis, bitrate, sampleRate, channels, info);
}

std::uint32_t Be32(const unsigned char* b)
{
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
std::uint32_t Le32(const unsigned char* b)
{
  return (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
}

// Follows TagLib's walk over an MP4 file's atoms (MP4::Atom) to find where
// it passes MaxAtoms or MaxAtomDepth: TagLib is then given a file that ends
// there, for it recurses into containers however deep they go. On the way
// it notes the atoms that TagLib's tag and properties read, so that a file
// whose atoms nest cleanly is read from those alone (ReadMp4Quickly).
class AtomWalk {
public:
  explicit AtomWalk(AudioStream& stream) : stream_(stream), end_(stream.length()) {}

  // An atom's offset and length, Size -1 when none was found.
  struct Place {
    std::int64_t Offset = 0;
    std::int64_t Size = -1;
  };
  // The atoms TagLib's properties read in a trak: the first mdia's first
  // hdlr and mdhd, and the stsd of its first minf's first stbl.
  struct Trak {
    Place Hdlr;
    Place Mdhd;
    Place Stsd;
    bool Mdia = false;
    bool Minf = false;
    bool Stbl = false;
  };
  struct Item {
    Place At;
    char Name[4];
  };

  // Where the sample descriptions (stsd) of the first sound track are.
  Place SoundDescriptions() const { return sound_; }

  // True when every container holds its children exactly, within the file,
  // and no cap was reached: TagLib's tree of this file is then the walk's,
  // its reads the bytes of the places noted.
  bool Clean() const { return clean_ && cut_ < 0; }
  bool HasMoov() const { return moov_; }
  // The traks directly in the first moov, in order.
  const std::vector<Trak>& Traks() const { return traks_; }
  // moov > udta > meta > ilst, each the first of its name, and its items.
  const Place& Ilst() const { return ilst_; }
  const std::vector<Item>& Items() const { return items_; }
  // The lengths of all mdat atoms, as TagLib sums them for a bitrate.
  std::int64_t MdatLength() const { return mdat_; }

  // The offset where TagLib's walk is to end, or -1.
  std::int64_t Cut()
  {
    std::int64_t position = 0;
    int afterMoov = -1;
    while (position + 8 <= end_ && cut_ < 0) {
      // A fragmented file goes on in moof and mdat atoms to its end; past
      // the moov they hold nothing that is listed.
      if (afterMoov >= 0 && ++afterMoov > MaxAtomsAfterMoov) {
        cut_ = position;
        break;
      }
      const std::int64_t length = Atom(position, 0, In::Top);
      if (length <= 0)
        break;
      if (afterMoov < 0 && std::memcmp(topName_, "moov", 4) == 0)
        afterMoov = 0;
      position += length;
    }
    return cut_;
  }

private:
  // The container an atom is in, as far as the tag and properties care.
  enum class In { Top, Moov, Trak, Mdia, Minf, Stbl, Udta, Meta, Ilst, Other };

  static bool IsContainer(const unsigned char* name)
  {
    static const char* const containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                             "minf", "moof", "traf", "trak", "stsd"};
    for (const char* container : containers)
      if (std::memcmp(name, container, 4) == 0)
        return true;
    return false;
  }

  // Notes the atom `name` in `in`: the container its children are in.
  In Note(In in, const unsigned char* name, Place place)
  {
    auto is = [name](const char* what) { return std::memcmp(name, what, 4) == 0; };
    if (is("mdat"))
      mdat_ += place.Size;
    switch (in) {
    case In::Top:
      if (is("moov") && !moov_) {
        moov_ = true;
        return In::Moov;
      }
      break;
    case In::Moov:
      if (is("trak")) {
        traks_.emplace_back();
        return In::Trak;
      }
      if (is("udta") && !udta_) {
        udta_ = true;
        return In::Udta;
      }
      break;
    case In::Trak:
      if (is("mdia") && !traks_.back().Mdia) {
        traks_.back().Mdia = true;
        return In::Mdia;
      }
      break;
    case In::Mdia:
      if (is("hdlr") && traks_.back().Hdlr.Size < 0)
        traks_.back().Hdlr = place;
      else if (is("mdhd") && traks_.back().Mdhd.Size < 0)
        traks_.back().Mdhd = place;
      else if (is("minf") && !traks_.back().Minf) {
        traks_.back().Minf = true;
        return In::Minf;
      }
      break;
    case In::Minf:
      if (is("stbl") && !traks_.back().Stbl) {
        traks_.back().Stbl = true;
        return In::Stbl;
      }
      break;
    case In::Stbl:
      if (is("stsd") && traks_.back().Stsd.Size < 0)
        traks_.back().Stsd = place;
      break;
    case In::Udta:
      if (is("meta") && !meta_) {
        meta_ = true;
        return In::Meta;
      }
      break;
    case In::Meta:
      if (is("ilst") && ilst_.Size < 0) {
        ilst_ = place;
        return In::Ilst;
      }
      break;
    case In::Ilst:
      items_.push_back({place, {}});
      std::memcpy(items_.back().Name, name, 4);
      break;
    case In::Other: break;
    }
    return In::Other;
  }

  // The atom at `offset`: its length, 0 when TagLib would stop there.
  std::int64_t Atom(std::int64_t offset, int depth, In in)
  {
    if (++atoms_ > MaxAtoms || depth > MaxAtomDepth) {
      cut_ = offset;
      return 0;
    }
    unsigned char header[16];
    if (stream_.ReadAt(offset, reinterpret_cast<char*>(header), 8) != 8)
      return Unclean();
    std::int64_t length = Be32(header);
    std::int64_t body = offset + 8;
    if (length == 0) {
      length = end_ - offset;
    } else if (length == 1) {
      if (stream_.ReadAt(body, reinterpret_cast<char*>(header + 8), 8) != 8)
        return Unclean();
      const std::uint64_t wide = (std::uint64_t{Be32(header + 8)} << 32) | Be32(header + 12);
      if (wide > static_cast<std::uint64_t>(INT64_MAX / 2))
        return Unclean();
      length = static_cast<std::int64_t>(wide);
      body += 8;
    }
    if (length < 8)
      return Unclean();
    if (depth == 0)
      std::memcpy(topName_, header + 4, 4);
    if (std::memcmp(header + 4, "hdlr", 4) == 0) {
      // A track's handler: "soun" 16 bytes in.
      char type[4];
      if (stream_.ReadAt(offset + 16, type, 4) == 4 && std::memcmp(type, "soun", 4) == 0)
        trakSound_ = true;
    }
    const In inner = Note(in, header + 4, {offset, length});
    if (!IsContainer(header + 4))
      return length;
    if (std::memcmp(header + 4, "trak", 4) == 0) {
      trakSound_ = false;
      trakDescriptions_ = {};
    }
    if (std::memcmp(header + 4, "meta", 4) == 0) {
      unsigned char next[8];
      const bool read = stream_.ReadAt(body, reinterpret_cast<char*>(next), 8) == 8;
      bool full = true;
      for (const char* child : {"hdlr", "ilst", "mhdr", "ctry", "lang"})
        if (read && std::memcmp(next + 4, child, 4) == 0)
          full = false;
      body += full ? 4 : 0;
    } else if (std::memcmp(header + 4, "stsd", 4) == 0) {
      trakDescriptions_ = {offset, length};
      body += 8;
    }
    while (body < offset + length) {
      const std::int64_t child = Atom(body, depth + 1, inner);
      if (child <= 0 || cut_ >= 0)
        return 0;
      body += child;
    }
    // TagLib goes on from where the last child ended, past its container.
    if (body != offset + length || offset + length > end_)
      clean_ = false;
    if (std::memcmp(header + 4, "trak", 4) == 0 && trakSound_ && sound_.Size < 0)
      sound_ = trakDescriptions_;
    return length;
  }

  std::int64_t Unclean()
  {
    clean_ = false;
    return 0;
  }

  AudioStream& stream_;
  const std::int64_t end_;
  std::int64_t cut_ = -1;
  unsigned atoms_ = 0;
  unsigned char topName_[4] = {};
  bool trakSound_ = false;
  Place trakDescriptions_;
  Place sound_;
  bool clean_ = true;
  bool moov_ = false;
  bool udta_ = false;
  bool meta_ = false;
  std::vector<Trak> traks_;
  Place ilst_;
  std::vector<Item> items_;
  std::int64_t mdat_ = 0;
};

// The channels of an AAC stream by its AudioSpecificConfig, in the esds of
// its sample description `stsd` (the atom's bytes): TagLib takes them from
// the sample description's own field, where MP4 muxers such as ffmpeg's
// write 2 whatever the stream holds. -1 when not found.
std::int32_t AacChannels(std::string_view stsd)
{
  const std::size_t esds = stsd.find("esds", 20);
  if (esds == std::string_view::npos)
    return -1;
  std::size_t at = esds + 8; // the name, version and flags
  auto byte = [&](std::size_t i) { return i < stsd.size() ? static_cast<unsigned char>(stsd[i]) : 0u; };
  // A descriptor's tag and length (7 bits a byte, at most 4 bytes).
  auto descriptor = [&](unsigned tag) {
    if (at >= stsd.size() || byte(at) != tag)
      return false;
    ++at;
    for (int i = 0; i < 4 && (byte(at++) & 0x80) != 0; ++i) {
    }
    return at < stsd.size();
  };
  if (!descriptor(0x03))
    return -1;
  const unsigned flags = byte(at + 2);
  at += 3;
  if (flags & 0x80)
    at += 2;
  if (flags & 0x40)
    at += 1 + byte(at);
  if (flags & 0x20)
    at += 2;
  if (!descriptor(0x04))
    return -1;
  at += 13;
  if (!descriptor(0x05))
    return -1;
  // Object type (5 bits, or 6 more after 31), rate index (4 bits, or 24
  // more after 15), channel configuration (4 bits).
  std::size_t bit = at * 8;
  auto bits = [&](int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++bit)
      value = (value << 1) | ((byte(bit / 8) >> (7 - bit % 8)) & 1u);
    return value;
  };
  if (bits(5) == 31)
    bits(6);
  if (bits(4) == 15)
    bits(24);
  if (bit / 8 >= stsd.size())
    return -1;
  const unsigned config = bits(4);
  return config >= 1 && config <= 6 ? static_cast<std::int32_t>(config) : config == 7 ? 8 : -1;
}

// The bytes of `place` up to `cap`, or false when fewer could be read.
bool ReadPlace(AudioStream& stream, AtomWalk::Place place, std::size_t cap, TagLib::ByteVector& out)
{
  const auto count = static_cast<unsigned>(std::min<std::int64_t>(place.Size, static_cast<std::int64_t>(cap)));
  out.resize(count);
  return stream.ReadAt(place.Offset, out.data(), count) == count;
}

// An MP4 file's stream as TagLib 1.13's MP4::Properties reads it, from the
// places the walk noted: the same numbers, bit for bit.
struct Mp4Stream {
  int Length = 0; // ms
  int Bitrate = 0;
  int SampleRate = 0;
  int Channels = 0;
  TagLib::MP4::Properties::Codec Codec = TagLib::MP4::Properties::Unknown;
};

bool ReadMp4Stream(AudioStream& stream, const AtomWalk& walk, Mp4Stream& out)
{
  // The first trak whose handler is "soun"; a trak without one ends it.
  TagLib::ByteVector data;
  const AtomWalk::Trak* trak = nullptr;
  for (const AtomWalk::Trak& each : walk.Traks()) {
    if (each.Hdlr.Size < 0)
      return true;
    if (!ReadPlace(stream, each.Hdlr, 64, data))
      return false;
    if (data.containsAt("soun", 16)) {
      trak = &each;
      break;
    }
  }
  if (trak == nullptr || trak->Mdhd.Size < 0)
    return true;
  if (!ReadPlace(stream, trak->Mdhd, 64, data))
    return false;
  long long unit;
  long long length;
  if (data.at(8) == 1) {
    if (data.size() < 36 + 8)
      return true;
    unit = data.toUInt(28U);
    length = data.toLongLong(32U);
  } else {
    if (data.size() < 24 + 8)
      return true;
    unit = data.toUInt(20U);
    length = data.toUInt(24U);
  }
  if (unit > 0 && length > 0)
    out.Length = TruncatedToInt(static_cast<double>(length) * 1000.0 / static_cast<double>(unit) + 0.5);
  if (trak->Stsd.Size < 0)
    return true;
  // The fields read lie in the first hundred bytes.
  if (!ReadPlace(stream, trak->Stsd, 4096, data))
    return false;
  // TagLib's sum of the mdat atoms, for a length of 0 as its stop.
  const long long mdat = walk.MdatLength();
  if (data.containsAt("mp4a", 20)) {
    out.Codec = TagLib::MP4::Properties::AAC;
    out.Channels = data.toShort(40U);
    out.SampleRate = static_cast<int>(data.toUInt(46U));
    if (data.containsAt("esds", 56) && data.at(64) == 0x03) {
      unsigned int pos = 65;
      if (data.containsAt("\x80\x80\x80", pos))
        pos += 3;
      pos += 4;
      if (data.at(pos) == 0x04) {
        pos += 1;
        if (data.containsAt("\x80\x80\x80", pos))
          pos += 3;
        pos += 10;
        const unsigned int bitrate = data.toUInt(pos);
        if (bitrate != 0 || out.Length <= 0)
          out.Bitrate = static_cast<int>((bitrate + 500) / 1000.0 + 0.5);
        else
          out.Bitrate = static_cast<int>((mdat * 8) / out.Length);
      }
    }
  } else if (data.containsAt("alac", 20)) {
    if (trak->Stsd.Size == 88 && data.containsAt("alac", 56)) {
      out.Codec = TagLib::MP4::Properties::ALAC;
      out.Channels = data.at(73);
      out.Bitrate = static_cast<int>(data.toUInt(80U) / 1000.0 + 0.5);
      out.SampleRate = static_cast<int>(data.toUInt(84U));
      if (out.Bitrate == 0 && out.Length > 0)
        out.Bitrate = static_cast<int>((mdat * 8) / out.Length);
    }
  }
  return true;
}

// Whether TagLib would keep a covr item: one of its data atoms, before any
// that is not one, holds a picture type. Only their headers are read.
bool ReadMp4Cover(AudioStream& stream, AtomWalk::Place covr, bool& cover)
{
  constexpr int MaxPictures = 256;
  const std::int64_t size = covr.Size - 8;
  std::int64_t pos = 0;
  for (int i = 0; pos < size; ++i) {
    if (i == MaxPictures)
      return false;
    // TagLib reads the item whole and takes the header's fields from
    // what there is of them.
    const auto count = static_cast<unsigned>(std::min<std::int64_t>(12, size - pos));
    TagLib::ByteVector header(count, '\0');
    if (stream.ReadAt(covr.Offset + 8 + pos, header.data(), count) != count)
      return false;
    const int length = static_cast<int>(header.toUInt(0U));
    if (length < 12 || header.mid(4, 4) != "data")
      return true;
    const int flags = static_cast<int>(header.toUInt(8U));
    using Type = TagLib::MP4::AtomDataType;
    if (flags == Type::TypeJPEG || flags == Type::TypePNG || flags == Type::TypeBMP || flags == Type::TypeGIF ||
        flags == Type::TypeImplicit) {
      cover = true;
      return true;
    }
    // TagLib's position is an unsigned int.
    pos = static_cast<unsigned int>(static_cast<unsigned int>(pos) + static_cast<unsigned int>(length));
  }
  return true;
}

// TagLib 1.13's MP4::Tag::parseData2 over an item's body: its data atoms'
// values, of one type or any (-1), up to the first atom that is not one.
std::vector<TagLib::ByteVector> Mp4Data(const TagLib::ByteVector& body, int expectedFlags)
{
  std::vector<TagLib::ByteVector> result;
  unsigned int pos = 0;
  while (pos < body.size()) {
    const int length = static_cast<int>(body.toUInt(pos));
    if (length < 12 || body.mid(pos + 4, 4) != "data")
      break;
    const int flags = static_cast<int>(body.toUInt(pos + 8));
    if (expectedFlags == -1 || flags == expectedFlags)
      result.push_back(body.mid(pos + 16, static_cast<unsigned int>(length - 16)));
    pos += static_cast<unsigned int>(length);
  }
  return result;
}

// The ilst items that are listed, as TagLib 1.13's MP4::Tag makes them and
// ReadMp4 takes them: texts joined by a space, trkn and disk, gnre as a
// genre's name; of a name (gnre's is ©gen) the first that holds one.
struct Mp4Items {
  static constexpr const char* TextNames[] = {"\251nam", "\251ART", "\251alb", "\251day",
                                              "\251cmt", "aART",   "\251gen", "\251wrt"};
  static constexpr int Genre = 6;
  std::string Texts[8];
  bool HasText[8] = {};
  // trkn, disk: a number and a total.
  std::pair<int, int> Pairs[2];
  bool HasPair[2] = {};
  std::size_t Kept = 0;

  void Apply(AudioInfo& info) const
  {
    AddTagName(info, "MP4");
    melvanta::Texts t;
    std::string* fields[] = {&t.Title, &t.Artist, &t.Album, &t.Date, &t.Comment, &t.AlbumArtist, &t.Genre, &t.Composer};
    for (int i = 0; i < 8; ++i)
      *fields[i] = Texts[i];
    melvanta::Apply(t, info);
    std::int32_t* numbers[2][2] = {{&info.Track, &info.TrackTotal}, {&info.Disc, &info.DiscTotal}};
    for (int i = 0; i < 2; ++i) {
      if (!HasPair[i])
        continue;
      Fill(*numbers[i][0], Pairs[i].first > 0 ? Pairs[i].first : -1);
      Fill(*numbers[i][1], Pairs[i].second > 0 ? Pairs[i].second : -1);
    }
  }
};

std::string JoinedUtf8(const std::vector<TagLib::ByteVector>& data)
{
  if (data.size() == 1)
    return Utf8(TagLib::String(data[0], TagLib::String::UTF8));
  TagLib::StringList value;
  for (const TagLib::ByteVector& each : data)
    value.append(TagLib::String(each, TagLib::String::UTF8));
  return Utf8(value.toString(" "));
}

bool ReadMp4Items(AudioStream& stream, const AtomWalk& walk, Mp4Items& out)
{
  constexpr std::int64_t MaxTagBytes = std::int64_t{16} << 20;
  std::int64_t total = 0;
  TagLib::ByteVector body;
  for (const AtomWalk::Item& item : walk.Items()) {
    const std::string_view name(item.Name, 4);
    int text = -1;
    for (int i = 0; i < 8 && text < 0; ++i)
      if (name == Mp4Items::TextNames[i])
        text = i;
    const int pair = name == "trkn" ? 0 : name == "disk" ? 1 : -1;
    const bool gnre = name == "gnre";
    if (text >= 0 ? out.HasText[text] : pair >= 0 ? out.HasPair[pair] : !gnre || out.HasText[Mp4Items::Genre])
      continue;
    total += item.At.Size - 8;
    if (total > MaxTagBytes || !ReadPlace(stream, {item.At.Offset + 8, item.At.Size - 8}, MaxTagBytes, body))
      return false;
    const std::vector<TagLib::ByteVector> data = Mp4Data(body, text >= 0 ? 1 : -1);
    if (data.empty())
      continue;
    if (text >= 0) {
      out.Texts[text] = JoinedUtf8(data);
      out.HasText[text] = true;
    } else if (gnre) {
      if (const int index = data[0].toShort(); index > 0) {
        out.Texts[Mp4Items::Genre] = Utf8(TagLib::ID3v1::genre(index - 1));
        out.HasText[Mp4Items::Genre] = true;
      }
    } else {
      out.Pairs[pair] = {data[0].toShort(2U), data[0].toShort(4U)};
      out.HasPair[pair] = true;
    }
  }
  out.Kept = static_cast<std::size_t>(total);
  return true;
}

// An MP4 file whose atoms nest cleanly, without TagLib's tree of every atom
// (most of what such a file cost) or its whole pictures: the stream from the
// walk's places, the listed items as TagLib parses them, covers by their
// data atoms' headers. False, with nothing read into `info` and the reads
// taken back, when TagLib is to read it the whole way.
bool ReadMp4Quickly(AudioStream& stream, const AtomWalk& walk, bool properties, AudioInfo& info)
{
  if (!walk.Clean())
    return false;
  if (!walk.HasMoov())
    return true; // TagLib's file is not valid
  const AudioStream::Spent spent = stream.Tally();
  auto giveUp = [&] {
    stream.Restore(spent);
    return false;
  };
  Mp4Stream p;
  if (properties && !ReadMp4Stream(stream, walk, p))
    return giveUp();
  std::int32_t aacChannels = -1;
  const AtomWalk::Place descriptions = walk.SoundDescriptions();
  if (properties && p.Codec == TagLib::MP4::Properties::AAC && descriptions.Size > 0) {
    std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(descriptions.Size, 4096)), '\0');
    bytes.resize(stream.ReadAt(descriptions.Offset, bytes.data(), bytes.size()));
    aacChannels = AacChannels(bytes);
  }
  const bool tagged = walk.Ilst().Size >= 0;
  bool cover = false;
  Mp4Items items;
  if (tagged) {
    for (const AtomWalk::Item& item : walk.Items())
      if (std::memcmp(item.Name, "covr", 4) == 0 && !cover && !ReadMp4Cover(stream, item.At, cover))
        return giveUp();
    if (!ReadMp4Items(stream, walk, items))
      return giveUp();
    if (!stream.Keep(items.Kept))
      return true;
  }

  if (properties) {
    info.Format = p.Codec == TagLib::MP4::Properties::ALAC ? "alac" : p.Codec == TagLib::MP4::Properties::AAC ? "aac" : "";
    info.LengthMillis = p.Length > 0 ? p.Length : -1;
    info.Bitrate = Positive(p.Bitrate);
    info.SampleRate = Positive(p.SampleRate);
    info.Channels = aacChannels > 0 ? aacChannels : Positive(p.Channels);
  }
  if (tagged) {
    items.Apply(info);
    if (cover)
      info.Cover = true;
  }
  return true;
}

// The ID3 chunk of a WAV or AIFF file (TagLib's RIFF walk): its data's
// offset and size, or size -1.
struct Chunk {
  std::int64_t Offset = 0;
  std::int64_t Size = -1;
};

Chunk FindId3Chunk(AudioStream& stream, bool bigEndian)
{
  const std::int64_t length = stream.length();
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
    const std::int64_t size = bigEndian ? Be32(header + 4) : Le32(header + 4);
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

// The kinds whose TagLib File reads an ID3v2 tag at the start, or skips it.
bool MayHaveId3v2Prefix(AudioKind kind)
{
  return kind == AudioKind::Flac || kind == AudioKind::Ape || kind == AudioKind::Tta || kind == AudioKind::WavPack ||
         kind == AudioKind::Musepack;
}

void ReadKind(AudioStream& stream, AudioKind kind, bool properties, AudioInfo& info)
{
  using Style = TagLib::AudioProperties::ReadStyle;
  constexpr Style style = TagLib::AudioProperties::Average;
  // An ID3v2 tag found before the stream: its texts come after the
  // format's own.
  AudioInfo prefix;
  if (MayHaveId3v2Prefix(kind))
    SkipId3v2Prefix(stream, prefix);
  auto takePrefix = [&] {
    for (std::size_t i = 0; i < prefix.TagCount; ++i)
      AddTagName(info, prefix.TagNames[i]);
    Texts t;
    t.Title = prefix.Title;
    t.Artist = prefix.Artist;
    t.Album = prefix.Album;
    t.Date = prefix.Year;
    t.Comment = prefix.Comment;
    t.AlbumArtist = prefix.AlbumArtist;
    t.Genre = prefix.Genre;
    t.Composer = prefix.Composer;
    Apply(t, info);
    Fill(info.Track, prefix.Track);
    Fill(info.TrackTotal, prefix.TrackTotal);
    Fill(info.Disc, prefix.Disc);
    Fill(info.DiscTotal, prefix.DiscTotal);
    info.Cover = info.Cover || prefix.Cover;
  };

  // TagLib's File classes start where the stream stands.
  stream.seek(0, TagLib::IOStream::Beginning);
  switch (kind) {
  case AudioKind::Flac: {
    info.Format = "flac";
    if (ReadFlacBlocks(stream, properties, info)) {
      takePrefix();
      ReadId3v1(stream, info);
      break;
    }
    stream.seek(0, TagLib::IOStream::Beginning);
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), properties, style);
    if (file.isValid()) {
      ReadXiph(file.hasXiphComment() ? file.xiphComment() : nullptr, info);
      if (!file.pictureList().isEmpty())
        info.Cover = true;
      ReadProperties(file.audioProperties(), info);
      if (const auto* p = file.audioProperties())
        LengthFromSamples(p->sampleFrames(), info);
    }
    takePrefix();
    ReadId3v1(stream, info);
    break;
  }
  case AudioKind::Ogg:
  case AudioKind::Opus:
  case AudioKind::Speex: {
    const OggCodec codec = OggCodecOf(stream);
    switch (codec) {
    case OggCodec::Vorbis: info.Format = "vorbis"; break;
    case OggCodec::Flac: info.Format = "flac"; break;
    case OggCodec::Opus: info.Format = "opus"; break;
    case OggCodec::Speex: info.Format = "speex"; break;
    case OggCodec::Unknown: return;
    }
    if (codec == OggCodec::Flac)
      ReadOggFlac(stream, properties, info);
    else
      ReadOggStream(stream, codec, properties, info);
    break;
  }
  case AudioKind::Mp4: {
    AtomWalk walk(stream);
    const std::int64_t cut = walk.Cut();
    if (ReadMp4Quickly(stream, walk, properties, info))
      break;
    if (cut >= 0)
      stream.CutAt(cut);
    TagLib::MP4::File file(&stream, properties, style);
    if (!file.isValid())
      break;
    if (const auto* p = file.audioProperties()) {
      info.Format = p->codec() == TagLib::MP4::Properties::ALAC  ? "alac"
                    : p->codec() == TagLib::MP4::Properties::AAC ? "aac"
                                                                 : "";
      ReadProperties(p, info);
      const AtomWalk::Place descriptions = walk.SoundDescriptions();
      if (p->codec() == TagLib::MP4::Properties::AAC && descriptions.Size > 0) {
        std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(descriptions.Size, 4096)), '\0');
        bytes.resize(stream.ReadAt(descriptions.Offset, bytes.data(), bytes.size()));
        if (const std::int32_t channels = AacChannels(bytes); channels > 0)
          info.Channels = channels;
      }
    }
    if (file.hasMP4Tag())
      ReadMp4(file.tag()->itemMap(), info);
    break;
  }
  case AudioKind::Asf: {
    TagLib::ASF::File file(&stream, true, style);
    if (!file.isValid())
      break;
    if (const auto* p = file.audioProperties()) {
      switch (p->codec()) {
      case TagLib::ASF::Properties::WMA1:
      case TagLib::ASF::Properties::WMA2: info.Format = "wma"; break;
      case TagLib::ASF::Properties::WMA9Pro: info.Format = "wmapro"; break;
      case TagLib::ASF::Properties::WMA9Lossless: info.Format = "wmalossless"; break;
      default: info.Format = "asf"; break;
      }
      if (properties)
        ReadProperties(p, info);
    }
    ReadAsf(file.tag(), info);
    break;
  }
  case AudioKind::Wav:
  case AudioKind::Aiff: {
    const bool wav = kind == AudioKind::Wav;
    info.Format = wav ? "wav" : "aiff";
    // TagLib would read the ID3 chunk without the caps: it sees zeros
    // there, and the chunk is read as an MP3 file's tag is.
    const Chunk id3 = FindId3Chunk(stream, !wav);
    if (id3.Size > 0) {
      ReadId3v2At(stream, id3.Offset, id3.Size, info);
      stream.Mask(id3.Offset, id3.Size);
      stream.seek(0, TagLib::IOStream::Beginning);
    }
    if (wav) {
      TagLib::RIFF::WAV::File file(&stream, properties, style);
      if (!file.isValid())
        break;
      if (file.hasInfoTag())
        ReadInfo(file.InfoTag(), info);
      if (const auto* p = file.audioProperties()) {
        ReadProperties(p, info);
        LengthFromSamples(p->sampleFrames(), info);
        if (p->format() == 1 || p->format() == 3)
          info.Mode = BitrateMode::Cbr; // PCM
      }
    } else {
      TagLib::RIFF::AIFF::File file(&stream, properties, style);
      if (!file.isValid())
        break;
      if (const auto* p = file.audioProperties()) {
        ReadProperties(p, info);
        LengthFromSamples(p->sampleFrames(), info);
        const TagLib::ByteVector type = p->compressionType();
        if (!p->isAiffC() || type == "NONE" || type == "sowt" || type == "fl32" || type == "fl64")
          info.Mode = BitrateMode::Cbr; // PCM
      }
    }
    break;
  }
  case AudioKind::Ape:
    info.Format = "ape";
    ReadApeTagged<TagLib::APE::File>(stream, properties, style, info);
    takePrefix();
    ReadId3v1(stream, info);
    break;
  case AudioKind::WavPack:
    info.Format = "wavpack";
    ReadApeTagged<TagLib::WavPack::File>(stream, properties, style, info);
    takePrefix();
    ReadId3v1(stream, info);
    break;
  case AudioKind::Musepack:
    info.Format = "musepack";
    ReadApeTagged<TagLib::MPC::File>(stream, properties, style, info);
    takePrefix();
    ReadId3v1(stream, info);
    break;
  case AudioKind::Tta: {
    info.Format = "tta";
    TagLib::TrueAudio::File file(&stream, properties, style);
    if (file.isValid()) {
      ReadProperties(file.audioProperties(), info);
      if (const auto* p = file.audioProperties())
        LengthFromSamples(p->sampleFrames(), info);
    }
    takePrefix();
    ReadId3v1(stream, info);
    break;
  }
  case AudioKind::Other:
  case AudioKind::Mp3: break;
  }
}

} // namespace

namespace {

bool Read(ReadOnlyFile* file, std::string_view memory, AudioKind kind, FieldSet fields, AudioInfo& info,
          FetchBudget* budget)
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
      ReadKind(stream, kind, properties, info);
    } catch (...) {
      // Only an allocation fails in TagLib: what was read stays.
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

bool ReadAudioTags(ReadOnlyFile& file, AudioKind kind, FieldSet fields, AudioInfo& info, FetchBudget* budget)
{
  return Read(&file, {}, kind, fields, info, budget);
}

void ReadAudioTagsFromBytes(std::string_view bytes, AudioKind kind, FieldSet fields, AudioInfo& info)
{
  Read(nullptr, bytes, kind, fields, info, nullptr);
}

} // namespace melvanta
