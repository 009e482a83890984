#include "runtime/text_file.h"

#include "runtime/io_error.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace melvanta {

TextFile::TextFile() : buffer_(new char[BufferSize]) {}

TextFile::~TextFile() { Abandon(); }

void TextFile::Create(const std::string& path)
{
  Abandon();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    throw IoError::FromErrno(errno, true);
  fd_ = fd;
  ownsFd_ = true;
  used_ = 0;
}

void TextFile::AttachDescriptor(int fd)
{
  Abandon();
  fd_ = fd;
  ownsFd_ = false;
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

void TextFile::WriteAll(const char* data, std::size_t size)
{
  if (fd_ < 0)
    throw IoError(IoCode::FileNotOpen);
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw IoError::FromErrno(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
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
  std::optional<IoError> flushError;
  try {
    Flush();
  } catch (const IoError& e) {
    flushError = e;
  }
  int fd = fd_;
  bool owned = ownsFd_;
  fd_ = -1;
  ownsFd_ = false;
  if (owned && ::close(fd) != 0 && errno != EINTR && !flushError)
    flushError = IoError::FromErrno(errno);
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
