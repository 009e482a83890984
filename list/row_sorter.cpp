#include "list/row_sorter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace melvanta {

RowSorter* SortedRows = nullptr;

namespace {

// Rows are held in blocks of this size, kept from run to run.
constexpr std::size_t BlockSize = 1024 * 1024;
// What a run reads or writes at a time.
constexpr std::size_t RunBuffer = 256 * 1024;
// A record: key size, row size, number place, then the key and the row.
constexpr std::size_t HeaderSize = 12;
// The order of arrival, appended to each key: equal keys keep it.
constexpr std::size_t SequenceSize = 8;

std::uint32_t Load32(const char* p)
{
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void Store32(char* p, std::uint32_t value) { std::memcpy(p, &value, sizeof value); }

std::string_view KeyOf(const char* record) { return {record + HeaderSize, Load32(record)}; }
std::string_view RowOf(const char* record) { return {record + HeaderSize + Load32(record), Load32(record + 4)}; }
std::uint32_t NumberAtOf(const char* record) { return Load32(record + 8); }
std::size_t RecordSize(const char* record) { return HeaderSize + Load32(record) + Load32(record + 4); }

std::uint64_t PrefixOf(std::string_view key)
{
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0);
  return prefix;
}

bool KeyLess(std::string_view a, std::string_view b) { return a < b; }

[[noreturn]] void ThrowTemporary(const char* doing, const std::string& folder, int err)
{
  throw std::runtime_error(std::string("Cannot ") + doing + " a temporary file in \"" + folder + "\". " +
                           std::strerror(err));
}

} // namespace

// One sorted run on disk: written once, then read from its start as often
// as a merge asks.
class RowSorter::Run {
public:
  Run(int fd, const std::string& folder) : fd_(fd), folder_(folder), buffer_(new char[RunBuffer]) {}
  ~Run() { ::close(fd_); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void Write(const char* bytes, std::size_t size)
  {
    while (size > 0) {
      if (used_ == RunBuffer)
        Flush();
      const std::size_t part = std::min(size, RunBuffer - used_);
      std::memcpy(buffer_.get() + used_, bytes, part);
      used_ += part;
      bytes += part;
      size -= part;
    }
  }

  void Flush()
  {
    for (std::size_t done = 0; done < used_;) {
      const ssize_t written = ::write(fd_, buffer_.get() + done, used_ - done);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        ThrowTemporary("write", folder_, written < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(written);
    }
    size_ += used_;
    used_ = 0;
  }

  void Rewind()
  {
    readAt_ = 0;
    used_ = 0;
    start_ = 0;
  }

  // The next record into `record`; false at the run's end.
  bool Read(std::string& record)
  {
    if (!Fill(HeaderSize))
      return false;
    const char* head = buffer_.get() + start_;
    const std::size_t total = HeaderSize + Load32(head) + Load32(head + 4);
    record.resize(total);
    std::size_t copied = 0;
    while (copied < total) {
      if (Available() == 0 && !Fill(1))
        ThrowTemporary("read", folder_, EIO);
      const std::size_t part = std::min(total - copied, Available());
      std::memcpy(record.data() + copied, buffer_.get() + start_, part);
      start_ += part;
      copied += part;
    }
    return true;
  }

private:
  std::size_t Available() const { return used_ - start_; }

  // At least `bytes` (at most RunBuffer) read ahead; false at the end.
  bool Fill(std::size_t bytes)
  {
    if (Available() >= bytes)
      return true;
    std::memmove(buffer_.get(), buffer_.get() + start_, Available());
    used_ = Available();
    start_ = 0;
    while (used_ < bytes && readAt_ < size_) {
      const ssize_t got = ::pread(fd_, buffer_.get() + used_, std::min(RunBuffer - used_, size_ - readAt_),
                                  static_cast<off_t>(readAt_));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        ThrowTemporary("read", folder_, got < 0 ? errno : EIO);
      used_ += static_cast<std::size_t>(got);
      readAt_ += static_cast<std::size_t>(got);
    }
    if (used_ >= bytes)
      return true;
    if (used_ > 0)
      ThrowTemporary("read", folder_, EIO);
    return false;
  }

  int fd_;
  const std::string& folder_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;  // bytes in the buffer
  std::size_t start_ = 0; // of them, read already
  std::size_t size_ = 0;  // bytes on disk
  std::size_t readAt_ = 0;
};

// What a merge takes records from, in key order.
class RowSorter::Source {
public:
  virtual ~Source() = default;
  virtual bool Next() = 0;
  virtual const char* Record() const = 0;
};

class RowSorter::HeldSource final : public Source {
public:
  explicit HeldSource(const std::vector<Entry>& held) : held_(held) {}
  bool Next() override { return ++next_ <= held_.size(); }
  const char* Record() const override { return held_[next_ - 1].Record; }

private:
  const std::vector<Entry>& held_;
  std::size_t next_ = 0;
};

class RowSorter::RunSource final : public Source {
public:
  explicit RunSource(Run& run) : run_(run) { run_.Rewind(); }
  bool Next() override { return run_.Read(record_); }
  const char* Record() const override { return record_.data(); }

private:
  Run& run_;
  std::string record_;
};

RowSorter::RowSorter(std::size_t memory, std::string folder) : memory_(memory), folder_(std::move(folder)) {}

RowSorter::~RowSorter() = default;

char* RowSorter::Room(std::size_t bytes)
{
  if (bytes > BlockSize / 4) {
    largeRecords_.emplace_back(new char[bytes]);
    return largeRecords_.back().get();
  }
  if (blockCount_ == 0 || blockUsed_ + bytes > BlockSize) {
    if (blockCount_ == blocks_.size())
      blocks_.emplace_back(new char[BlockSize]);
    ++blockCount_;
    blockUsed_ = 0;
  }
  char* room = blocks_[blockCount_ - 1].get() + blockUsed_;
  blockUsed_ += bytes;
  return room;
}

void RowSorter::Add(std::string_view key, std::string_view row, std::uint32_t numberAt)
{
  const std::size_t keySize = key.size() + SequenceSize;
  const std::size_t size = HeaderSize + keySize + row.size();
  char* record = Room(size);
  Store32(record, static_cast<std::uint32_t>(keySize));
  Store32(record + 4, static_cast<std::uint32_t>(row.size()));
  Store32(record + 8, numberAt);
  char* p = record + HeaderSize;
  std::memcpy(p, key.data(), key.size());
  p += key.size();
  for (int shift = 56; shift >= 0; shift -= 8)
    *p++ = static_cast<char>((sequence_ >> shift) & 0xFF);
  std::memcpy(p, row.data(), row.size());
  ++sequence_;
  held_.push_back({PrefixOf(KeyOf(record)), record});
  heldBytes_ += size + sizeof(Entry);
  ++rows_;
  if (heldBytes_ > memory_)
    Spill();
}

void RowSorter::SortHeld()
{
  std::sort(held_.begin(), held_.end(), [](const Entry& a, const Entry& b) {
    if (a.Prefix != b.Prefix)
      return a.Prefix < b.Prefix;
    return KeyLess(KeyOf(a.Record), KeyOf(b.Record));
  });
}

std::unique_ptr<RowSorter::Run> RowSorter::NewRun()
{
  // Without a name from the start where the file system allows it, else
  // unlinked at once: nothing is left behind, whatever ends the program.
  int fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder_ + "/.melvanta-sort-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
      ThrowTemporary("create", folder_, errno);
    ::unlink(name.c_str());
  }
  ++runsWritten_;
  return std::make_unique<Run>(fd, folder_);
}

void RowSorter::Spill()
{
  SortHeld();
  std::unique_ptr<Run> run = NewRun();
  for (const Entry& entry : held_)
    run->Write(entry.Record, RecordSize(entry.Record));
  run->Flush();
  runs_.push_back(std::move(run));
  ClearHeld();
  if (runs_.size() >= MostRuns)
    MergeRuns();
}

void RowSorter::ClearHeld() noexcept
{
  held_.clear();
  largeRecords_.clear();
  blockCount_ = 0;
  blockUsed_ = 0;
  heldBytes_ = 0;
}

void RowSorter::Merge(std::vector<std::unique_ptr<Source>>& sources,
                      const std::function<void(std::string_view, std::string_view, std::uint32_t)>& out)
{
  std::vector<Source*> heap;
  for (const auto& source : sources)
    if (source->Next())
      heap.push_back(source.get());
  // The smallest key on top.
  auto after = [](const Source* a, const Source* b) { return KeyLess(KeyOf(b->Record()), KeyOf(a->Record())); };
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    Source* top = heap.back();
    const char* record = top->Record();
    out(KeyOf(record), RowOf(record), NumberAtOf(record));
    if (top->Next())
      std::push_heap(heap.begin(), heap.end(), after);
    else
      heap.pop_back();
  }
}

void RowSorter::MergeRuns()
{
  std::unique_ptr<Run> merged = NewRun();
  std::vector<std::unique_ptr<Source>> sources;
  for (const auto& run : runs_)
    sources.push_back(std::make_unique<RunSource>(*run));
  std::string record;
  Merge(sources, [&](std::string_view key, std::string_view row, std::uint32_t numberAt) {
    char head[HeaderSize];
    Store32(head, static_cast<std::uint32_t>(key.size()));
    Store32(head + 4, static_cast<std::uint32_t>(row.size()));
    Store32(head + 8, numberAt);
    merged->Write(head, HeaderSize);
    merged->Write(key.data(), key.size());
    merged->Write(row.data(), row.size());
  });
  merged->Flush();
  // Only now: a merge that failed leaves the runs as they were.
  runs_.clear();
  runs_.push_back(std::move(merged));
}

void RowSorter::Drain(const std::function<void(std::string_view row, std::uint32_t numberAt)>& write)
{
  SortHeld();
  std::vector<std::unique_ptr<Source>> sources;
  for (const auto& run : runs_)
    sources.push_back(std::make_unique<RunSource>(*run));
  sources.push_back(std::make_unique<HeldSource>(held_));
  Merge(sources, [&](std::string_view, std::string_view row, std::uint32_t numberAt) { write(row, numberAt); });
  runs_.clear();
  ClearHeld();
  rows_ = 0;
}

} // namespace melvanta
