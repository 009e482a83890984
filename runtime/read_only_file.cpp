#include "runtime/read_only_file.h"

#include "runtime/io_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta {

void ReadOnlyFile::Open(const std::string& path)
{
  Close();
  // O_NONBLOCK: a FIFO swapped in after the directory search must not block.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    throw OpenError(path, errno);
  fd_ = fd;
  position_ = 0;
}

std::int64_t ReadOnlyFile::Size()
{
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return st.st_size;
}

std::size_t ReadOnlyFile::Read(void* buffer, std::size_t size) noexcept
{
  std::size_t done = 0;
  while (fd_ >= 0 && done < size) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done, position_);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
    position_ += n;
  }
  return done;
}

void ReadOnlyFile::Close() noexcept
{
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

} // namespace melvanta
