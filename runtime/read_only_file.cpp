#include "runtime/read_only_file.h"

#include "runtime/io_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace melvanta {

namespace {

// O_NONBLOCK: a FIFO swapped in after the directory search must not block.
constexpr int OpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The longest the system lets a lease holder keep a file from others
// before it breaks the lease itself.
std::chrono::milliseconds LeaseBreakTime()
{
  int seconds = 45;
  if (std::FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "re")) {
    if (std::fscanf(f, "%d", &seconds) != 1 || seconds < 0)
      seconds = 45;
    std::fclose(f);
  }
  return std::chrono::seconds(seconds + 1);
}

thread_local LeaseWaitCheck* WaitCheck = nullptr;

// A non-blocking open of a file under a conflicting lease fails with
// EWOULDBLOCK after telling the holder to give the lease up; a blocking one
// would wait, but would also hang on a FIFO swapped in. So the non-blocking
// open is repeated, a little less often each time, until the holder lets go,
// the system breaks the lease, or the thread's check gives the wait up.
int OpenWaitingForLease(int folderFd, const char* name)
{
  int fd = ::openat(folderFd, name, OpenFlags);
  if (fd >= 0 || errno != EWOULDBLOCK)
    return fd;
  auto deadline = std::chrono::steady_clock::now() + LeaseBreakTime();
  auto pause = std::chrono::milliseconds(1);
  do {
    if (WaitCheck != nullptr && WaitCheck->GiveUp())
      throw LeaseWaitGivenUp();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
    fd = ::openat(folderFd, name, OpenFlags);
  } while (fd < 0 && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline);
  return fd;
}

} // namespace

LeaseWaitScope::LeaseWaitScope(LeaseWaitCheck& check) noexcept : outer_(WaitCheck) { WaitCheck = &check; }

LeaseWaitScope::~LeaseWaitScope() { WaitCheck = outer_; }

void ReadOnlyFile::Open(const std::string& path) { OpenAt(AT_FDCWD, path.c_str(), path); }

void ReadOnlyFile::OpenAt(int folderFd, const char* name, const std::string& path)
{
  Close();
  int fd = OpenWaitingForLease(folderFd, name);
  if (fd < 0)
    throw OpenError(path, errno);
  fd_ = fd;
  position_ = 0;
}

int ReadOnlyFile::TryOpenAt(int folderFd, const char* name) noexcept
{
  Close();
  int fd = ::openat(folderFd, name, OpenFlags);
  if (fd < 0)
    return errno;
  fd_ = fd;
  position_ = 0;
  return 0;
}

bool ReadOnlyFile::Stat(std::int64_t& size, std::int64_t& modifiedSeconds) noexcept
{
  if (statFd_ != fd_) {
    struct stat st;
    statFd_ = fd_;
    regular_ = fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_) {
      size_ = st.st_size;
      modified_ = st.st_mtim.tv_sec;
    }
  }
  if (!regular_)
    return false;
  size = size_;
  modifiedSeconds = modified_;
  return true;
}

std::int64_t ReadOnlyFile::Size()
{
  std::int64_t size = 0;
  std::int64_t modified = 0;
  return Stat(size, modified) ? size : 0;
}

namespace {

// Cleared once for the process when the kernel has no preadv2.
std::atomic<bool> g_nowaitReads{true};

// Reads what the page cache holds without waiting for the medium: -1 with
// EAGAIN when it must wait, EOPNOTSUPP when the file system cannot tell.
ssize_t ReadCached(int fd, void* buffer, std::size_t size, std::int64_t position) noexcept
{
  iovec part{buffer, size};
  return ::preadv2(fd, &part, 1, position, RWF_NOWAIT);
}

} // namespace

std::size_t ReadOnlyFile::Read(void* buffer, std::size_t size) noexcept
{
  std::size_t done = 0;
  // The first read asks the cache first, so the fetch stage can tell a
  // cached tree from a medium where more requests in flight pay.
  bool ask = !asked_ && fd_ >= 0 && size > 0;
  asked_ = true;
  while (fd_ >= 0 && done < size) {
    ssize_t n = -1;
    if (ask && g_nowaitReads.load(std::memory_order_relaxed)) {
      n = ReadCached(fd_, static_cast<char*>(buffer) + done, size - done, position_);
      if (n < 0 && errno != EINTR) {
        if (errno == ENOSYS)
          g_nowaitReads.store(false, std::memory_order_relaxed);
        waited_ = true;
        ask = false;
        continue;
      }
    } else {
      n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done, position_);
    }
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
  statFd_ = -1;
  asked_ = false;
  waited_ = false;
}

} // namespace melvanta
