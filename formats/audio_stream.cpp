#include "formats/audio_stream.h"

#include "list/read_plan.h"
#include "runtime/read_only_file.h"

#include <algorithm>
#include <cstring>

namespace melvanta {

AudioStream::AudioStream(ReadOnlyFile* file, std::string_view memory, std::int64_t size, FetchBudget* budget)
    : file_(file), memory_(memory), size_(size), cut_(size), budget_(budget)
{
}

AudioStream::~AudioStream()
{
  if (budget_ != nullptr && taken_ > 0)
    budget_->Give(taken_);
}

void AudioStream::Rebase(std::int64_t base)
{
  base_ = std::clamp<std::int64_t>(base, 0, size_);
}

void AudioStream::CutAt(std::int64_t position)
{
  cut_ = std::min(cut_, base_ + std::max<std::int64_t>(position, 0));
}

void AudioStream::Mask(std::int64_t start, std::int64_t length)
{
  masks_.push_back({base_ + start, base_ + start + length});
}

std::size_t AudioStream::ReadAt(std::int64_t position, char* out, std::size_t length)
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
    // What a window holds of the bytes is copied from it, the rest read.
    while (got < count) {
      const std::int64_t at = start + static_cast<std::int64_t>(got);
      const Window* window = Serving(at, count - got);
      if (window == nullptr)
        break;
      const std::size_t part = std::min<std::size_t>(count - got, static_cast<std::size_t>(window->End() - at));
      std::memcpy(out + got, window->Room + (at - window->Start), part);
      got += part;
      if (window->End() >= cut_)
        break;
    }
  } else {
    got = ReadFile(start, out, count);
  }
  ZeroMasked(start, out, got);
  return got;
}

std::size_t AudioStream::Peek(std::int64_t position, char* out, std::size_t length)
{
  const std::int64_t start = base_ + position;
  if (refused_ || position < 0 || start >= cut_ || length > WindowSize || start < static_cast<std::int64_t>(WindowSize))
    return ReadAt(position, out, length);
  const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length),
                                                                             cut_ - start));
  const std::int64_t end = start + static_cast<std::int64_t>(count);
  for (const Window* held : {&head_, &tail_, &other_})
    if (held->Holds(start) && (held->End() >= end || held->End() == cut_))
      return ReadAt(position, out, length);
  if (++reads_ > MaxReads)
    return 0;
  const std::size_t got = ReadFile(start, out, count);
  ZeroMasked(start, out, got);
  return got;
}

void AudioStream::ZeroMasked(std::int64_t start, char* out, std::size_t count) const
{
  for (const Range& mask : masks_) {
    const std::int64_t from = std::max(mask.Start, start);
    const std::int64_t to = std::min(mask.End, start + static_cast<std::int64_t>(count));
    if (from < to)
      std::memset(out + (from - start), 0, static_cast<std::size_t>(to - from));
  }
}

std::size_t AudioStream::HoldBlock(std::int64_t position, std::size_t length)
{
  // What a reader keeps is held from the budget beyond the allowance; the
  // block is never made larger than what there is to read.
  const std::int64_t left = std::max<std::int64_t>(0, cut_ - (base_ + position));
  std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), left));
  // A read past a window's size comes from the file: no more than the cap
  // still allows is made room for.
  if (count > WindowSize)
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                                            MaxReadBytes - readBytes_));
  if (count == 0 || !Hold(count))
    return 0;
  return count;
}

const char* AudioStream::Direct(std::int64_t position, std::size_t count)
{
  if (!masks_.empty() || count > WindowSize || refused_ || reads_ >= MaxReads)
    return nullptr;
  // The common read: straight from the window, copied once.
  const std::int64_t start = base_ + position;
  const Window* window = Serving(start, count);
  if (window == nullptr || window->End() < start + static_cast<std::int64_t>(count))
    return nullptr;
  ++reads_;
  return window->Room + (start - window->Start);
}

std::string AudioStream::ReadBlock(std::int64_t position, std::size_t length)
{
  const std::size_t count = HoldBlock(position, length);
  if (count == 0)
    return {};
  if (const char* direct = Direct(position, count))
    return std::string(direct, count);
  std::string block(count, '\0');
  block.resize(ReadAt(position, block.data(), count));
  return block;
}

bool AudioStream::Hold(std::size_t count)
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

std::size_t AudioStream::ReadFile(std::int64_t start, char* out, std::size_t count)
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

// The buffer that holds the bytes at `start`, read when none does: the
// head, for a read that starts in its window; the tail, for a small read
// within it; else a window placed at `start`, or ending past it when a
// reader searches backwards.
AudioStream::Window* AudioStream::Serving(std::int64_t start, std::size_t count)
{
  const std::int64_t end = start + static_cast<std::int64_t>(count);
  Window* part = nullptr;
  for (Window* held : {&head_, &tail_, &other_}) {
    if (held->Holds(start) && (held->End() >= end || held->End() == cut_))
      return held;
    if (held->Holds(start))
      part = held;
  }
  constexpr auto size = static_cast<std::int64_t>(WindowSize);
  constexpr auto tail = static_cast<std::int64_t>(TailSize);
  if (start < size && head_.End() < std::min(size, cut_)) {
    // The head serves the reads within its window as if it were read
    // whole at once (the first one even past it, up to its end): the rest
    // of it is read when first needed.
    const bool first = head_.Size == 0;
    const std::int64_t full = std::min(size, cut_);
    const std::int64_t to =
      first && end <= static_cast<std::int64_t>(HeadFirst) ? std::min(static_cast<std::int64_t>(HeadFirst), full) : full;
    head_.Start = 0;
    head_.Size += ReadFile(head_.End(), head_.Room + head_.Size, static_cast<std::size_t>(to - head_.End()));
    if (first || head_.Holds(start))
      return head_.Holds(start) ? &head_ : nullptr;
  }
  // A window that holds the first of the bytes serves them, the rest come
  // after it.
  if (part != nullptr)
    return part;
  Window* window = &other_;
  std::int64_t from = start;
  std::int64_t length = size;
  if (count <= TailSize && start >= cut_ - tail) {
    window = &tail_;
    from = std::max<std::int64_t>(0, cut_ - tail);
    length = tail;
  } else if (other_.Size > 0 && start < other_.Start) {
    from = std::max<std::int64_t>(0, end - size);
  }
  window->Start = from;
  window->Size = ReadFile(from, window->Room, static_cast<std::size_t>(std::min(length, cut_ - from)));
  return window->Holds(start) ? window : nullptr;
}

char* AudioStream::Room(int which)
{
  thread_local char rooms[2][WindowSize];
  thread_local char tail[TailSize];
  return which < 2 ? rooms[which] : tail;
}

} // namespace melvanta
