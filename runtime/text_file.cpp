#include "runtime/text_file.h"

#include "runtime/io_error.h"
#include "runtime/messages.h"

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
  int fd;
  // Opening a FIFO waits for its reader, so a signal can cut it short.
  while ((fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) < 0 && errno == EINTR &&
         !GivesUp()) {
  }
  if (fd < 0) {
    int err = errno;
    throw OutputError(IoError::FromErrno(err, true), err);
  }
  fd_ = fd;
  ownsFd_ = true;
  wholeRecords_ = false;
  used_ = 0;
}

void TextFile::AttachDescriptor(int fd)
{
  Abandon();
  fd_ = fd;
  ownsFd_ = false;
  wholeRecords_ = false;
  used_ = 0;
}

void TextFile::WriteSlow(std::string_view bytes)
{
  Flush();
  if (bytes.size() >= BufferSize) {
    WriteAll(bytes.data(), bytes.size());
    return;
  }
  bytes.copy(buffer_.get(), bytes.size());
  used_ = bytes.size();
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

void TextFile::WriteAll(const char* data, std::size_t size)
{
  if (fd_ < 0)
    throw OutputError(IoError(IoCode::FileNotOpen), 0);
  CutBackUnlessDone cutBack(fd_, wholeRecords_);
  if (int err = WriteFully(fd_, std::string_view(data, size), interruptCheck_); err != 0)
    throw OutputError(IoError::FromErrno(err), err);
  cutBack.Done();
}

void TextFile::Flush()
{
  std::size_t size = used_;
  // The buffer is given up before the write, so a failed flush is not
  // repeated by the close that follows it.
  used_ = 0;
  if (size > 0)
    WriteAll(buffer_.get(), size);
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
}

} // namespace melvanta
