#include "list/read_plan.h"

#include "runtime/kept_buffer.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <stdexcept>

namespace melvanta {

namespace {

void ClearText(std::string& text) noexcept
{
  if (text.capacity() > KeptBufferLimit)
    std::string().swap(text);
  else
    text.clear();
}

// The trailer in the last 128 bytes, when the file is long enough.
void ReadTrailer(ReadOnlyFile& file, std::int64_t size, FetchedFile& fetched)
{
  if (size < TrailerSize)
    return;
  file.Seek(size - TrailerSize);
  fetched.HasTrailer = file.Read(fetched.Trailer, TrailerSize) == TrailerSize;
}

// The window's row: the trailer alone.
class TrailerPlan final : public ReadPlan {
public:
  bool Read(ReadOnlyFile& file, FetchedFile& fetched, FetchBudget*) const override
  {
    ReadTrailer(file, file.Size(), fetched);
    return true;
  }
};

// The command line's tags: the trailer, the ID3v2 tag, or both.
class TaggedPlan final : public ReadPlan {
public:
  TaggedPlan(TagChoice tags, ListEncoding encoding, Id3v2Parser parser)
    : tags_(tags), encoding_(encoding), parser_(parser)
  {
  }

  bool Read(ReadOnlyFile& file, FetchedFile& fetched, FetchBudget* budget) const override
  {
    const std::int64_t size = file.Size();
    if (tags_ != TagChoice::V2)
      ReadTrailer(file, size, fetched);
    if (tags_ == TagChoice::V1)
      return true;
    // The tag's bytes are held while TagLib reads them, its texts until the
    // row is made.
    thread_local TagBytes tag;
    Admission admission{budget, 0};
    const int version = ReadId3v2Bytes(file, size, tag, budget != nullptr ? &Admit : nullptr, &admission);
    if (version < 0)
      return false;
    fetched.V2.MajorVersion = version;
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
};

} // namespace

void FetchedFile::Clear() noexcept
{
  FailedAt = FetchStep::None;
  Errno = 0;
  HasTrailer = false;
  V2.MajorVersion = 0;
  for (std::string* text : {&V2.Title, &V2.Artist, &V2.Album, &V2.Year, &V2.Comment})
    ClearText(*text);
  Held = 0;
}

std::size_t FetchedFile::TextBytes() const noexcept
{
  return V2.Title.size() + V2.Artist.size() + V2.Album.size() + V2.Year.size() + V2.Comment.size();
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

std::unique_ptr<ReadPlan> MakeReadPlan(Id3v2Parser parser)
{
  if (!ExtendedRows() || Choices.Tags == TagChoice::V1)
    return std::make_unique<TrailerPlan>();
  if (parser == nullptr)
    throw std::logic_error("ID3v2 tags need a parser");
  return std::make_unique<TaggedPlan>(Choices.Tags, Choices.Encoding, parser);
}

} // namespace melvanta
