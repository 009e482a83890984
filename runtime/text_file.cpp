#include "runtime/text_file.h"

#include "runtime/io_error.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta {

TextFile::TextFile() : buffer_(new char[BufferSize]) {}

TextFile::~TextFile() { Abandon(); }

void TextFile::Create(const std::string& path)
{
  Abandon();
  constexpr int Flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  int fd;
  if (wait_ != nullptr) {
    fd = OpenWaitingForReader(path);
  } else {
    // Opening a FIFO waits for its reader; the window's way is to wait.
    while ((fd = ::open(path.c_str(), Flags, 0666)) < 0 && errno == EINTR) {
    }
  }
  if (fd < 0) {
    int err = errno;
    throw OutputError(IoError::FromErrno(err, true), err);
  }
  Opened(fd, true);
}

namespace {

// Keeps errno as it was for anything that is not a FIFO.
bool IsFifo(const std::string& path)
{
  const int err = errno;
  struct stat st;
  const bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  errno = err;
  return fifo;
}

} // namespace

int TextFile::OpenWaitingForReader(const std::string& path)
{
  // A blocking open of a FIFO could begin just after a stop signal and
  // then wait for ever; a FIFO without its reader refuses a non-blocking
  // open instead (ENXIO), and is asked again after a short wait. A socket
  // or a device without its driver refuses it the same way, for good.
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) {
      int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    if (errno == EINTR)
      continue;
    if (errno != ENXIO || !IsFifo(path))
      return -1;
    if (!wait_->WaitAWhile()) {
      errno = EINTR;
      return -1;
    }
  }
}

void TextFile::AttachDescriptor(int fd)
{
  Abandon();
  Opened(fd, false);
}

void TextFile::Opened(int fd, bool owned)
{
  fd_ = fd;
  ownsFd_ = owned;
  wholeRecords_ = false;
  recordEnds_.clear();
  used_ = 0;
}

void TextFile::KeepWholeRecords()
{
  wholeRecords_ = true;
  recordEnds_.clear();
  // What is buffered already ends where the first record begins.
  if (used_ > 0)
    recordEnds_.push_back(used_);
}

void TextFile::WriteSlow(std::string_view bytes)
{
  Flush();
  if (bytes.size() >= BufferSize) {
    const std::size_t whole[] = {bytes.size()};
    WriteAll(bytes, wholeRecords_ ? std::span<const std::size_t>(whole) : std::span<const std::size_t>());
    return;
  }
  bytes.copy(buffer_.get(), bytes.size());
  used_ = bytes.size();
  if (wholeRecords_)
    recordEnds_.push_back(used_);
}

namespace {

// Where the next write to `fd` lands in a regular file, -1 for anything
// else: the end of the file when it is open for appending.
off_t RecordStart(int fd)
{
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0)
    return st.st_size;
  return ::lseek(fd, 0, SEEK_CUR);
}

// With whole records, cuts a regular file back to where a write began,
// unless the write went through whole.
class CutBackUnlessDone {
public:
  CutBackUnlessDone(int fd, bool wholeRecords) : fd_(fd), start_(wholeRecords ? RecordStart(fd) : -1) {}
  ~CutBackUnlessDone()
  {
    if (start_ >= 0)
      (void)::ftruncate(fd_, start_);
  }
  CutBackUnlessDone(const CutBackUnlessDone&) = delete;
  CutBackUnlessDone& operator=(const CutBackUnlessDone&) = delete;
  void Done() noexcept { start_ = -1; }

private:
  int fd_;
  off_t start_;
};

} // namespace

void TextFile::WriteAll(std::string_view bytes, std::span<const std::size_t> recordEnds)
{
  if (fd_ < 0)
    throw OutputError(IoError(IoCode::FileNotOpen), 0);
  CutBackUnlessDone cutBack(fd_, wholeRecords_);
  if (int err = WriteFully(fd_, bytes, wait_, recordEnds); err != 0)
    throw OutputError(IoError::FromErrno(err), err);
  cutBack.Done();
}

void TextFile::Flush()
{
  std::size_t size = used_;
  // The buffer is given up before the write, so a failed flush is not
  // repeated by the close that follows it.
  used_ = 0;
  std::vector<std::size_t> recordEnds;
  recordEnds.swap(recordEnds_);
  if (size > 0)
    WriteAll(std::string_view(buffer_.get(), size), recordEnds);
  // The list keeps its capacity for the next buffer.
  recordEnds.clear();
  recordEnds_.swap(recordEnds);
}

void TextFile::Close()
{
  if (fd_ < 0)
    return;
  std::optional<OutputError> flushError;
  try {
    Flush();
  } catch (const OutputError& e) {
    flushError = e;
  }
  int fd = fd_;
  bool owned = ownsFd_;
  fd_ = -1;
  ownsFd_ = false;
  if (owned && ::close(fd) != 0 && errno != EINTR && !flushError) {
    int err = errno;
    flushError.emplace(IoError::FromErrno(err), err);
  }
  if (flushError)
    throw *flushError;
}

void TextFile::Abandon() noexcept
{
  if (fd_ >= 0 && ownsFd_)
    ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
  used_ = 0;
  recordEnds_.clear();
}

} // namespace melvanta
