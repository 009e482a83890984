#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace melvanta {

/// How an output that may block (a pipe, a FIFO, a terminal) waits for its
/// reader. The window has none: its writes simply block. The command line's
/// is woken by a stop signal, and after a stop it waits only until the
/// stop's deadline.
class OutputWait {
public:
  virtual ~OutputWait() = default;
  /// Waits until `fd` can take bytes (or reports an error). False when the
  /// output is to be given up: after a stop, its time is over.
  virtual bool WaitWritable(int fd) = 0;
  /// Sleeps a short while, for an output that cannot be waited on (a FIFO
  /// without its reader). False when the output is to be given up.
  virtual bool WaitAWhile() = 0;
};

/// Whether a write to `fd` can block for as long as a reader wants: true
/// for pipes, FIFOs, sockets and terminals, false for regular files and
/// block devices.
bool OutputCanBlock(int fd);

/// Writes all of `data` to `fd`, retrying interrupted writes. With `wait`
/// and an output that can block, each write waits until the output is ready
/// and then hands over at most PIPE_BUF bytes, so that no write blocks: a
/// stop signal is then never missed by a write that has just begun. Where
/// `recordEnds` is given (the offsets in `data` where its records end,
/// ascending, the last one data.size()), each such write holds whole
/// records, as many as fit in PIPE_BUF; a pipe takes those whole. Returns
/// 0, or the errno of the failure (EINTR when the wait gave the output up).
int WriteFully(int fd, std::string_view data, OutputWait* wait = nullptr,
               std::span<const std::size_t> recordEnds = {});

} // namespace melvanta
