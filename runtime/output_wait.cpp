#include "runtime/output_wait.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace melvanta {

bool OutputCanBlock(int fd)
{
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return true;
  return !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

namespace {

// The end of the next write from `start`: whole records up to PIPE_BUF
// bytes, or PIPE_BUF bytes of a record longer than that.
std::size_t NextWriteEnd(std::size_t start, std::size_t size, std::span<const std::size_t> recordEnds,
                         std::size_t& nextRecord)
{
  const std::size_t most = start + PIPE_BUF < size ? start + PIPE_BUF : size;
  if (recordEnds.empty())
    return most;
  while (nextRecord < recordEnds.size() && recordEnds[nextRecord] <= start)
    ++nextRecord;
  std::size_t end = start;
  for (std::size_t i = nextRecord; i < recordEnds.size() && recordEnds[i] <= most; ++i)
    end = recordEnds[i];
  return end > start ? end : most;
}

} // namespace

int WriteFully(int fd, std::string_view data, OutputWait* wait, std::span<const std::size_t> recordEnds)
{
  const bool waited = wait != nullptr && OutputCanBlock(fd);
  std::size_t nextRecord = 0;
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t end = data.size();
    if (waited) {
      end = NextWriteEnd(done, data.size(), recordEnds, nextRecord);
      if (!wait->WaitWritable(fd))
        return EINTR;
    }
    ssize_t n = ::write(fd, data.data() + done, end - done);
    if (n < 0) {
      int err = errno;
      // EAGAIN: an output someone else made non-blocking; waited on again.
      if (err == EINTR || (waited && err == EAGAIN))
        continue;
      return err;
    }
    if (n == 0)
      return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

} // namespace melvanta
