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

// The buffer that holds the bytes at `start`, read in one go when neither
// does: the head, else a window placed after `start`, or ending past it
// when a reader searches backwards.
AudioStream::Window* AudioStream::Serving(std::int64_t start, std::size_t count)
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

char* AudioStream::Room(int which)
{
  thread_local char rooms[2][WindowSize];
  return rooms[which];
}

} // namespace melvanta
