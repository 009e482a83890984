#pragma once

#include "runtime/io_error.h"
#include "runtime/output_wait.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta {

/// A failure of the output itself (create, write, close), as opposed to an
/// input of the run, so a front end can name the output in its message.
/// The code and text are the IoError's.
class OutputError : public IoError {
public:
  OutputError(const IoError& error, int err) : IoError(error), errno_(err) {}
  /// The system's errno; 0 when the system did not fail (no file open).
  int Errno() const noexcept { return errno_; }

private:
  int errno_;
};

/// Buffered 8-bit text output with CR LF line ends. Bytes go out exactly as
/// given. Every failure of the system (create, write, close) throws
/// OutputError; the descriptor is released on every path, and the destructor
/// never throws.
class TextFile {
public:
  static constexpr std::size_t BufferSize = 64 * 1024;

  TextFile();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  /// Creates or truncates `path` for writing. Throws IoError.
  void Create(const std::string& path);
  /// Writes to an already open descriptor the caller keeps (standard output).
  void AttachDescriptor(int fd);
  bool IsOpen() const noexcept { return fd_ >= 0; }
  /// How a create that waits for a FIFO's reader, and a write to an output
  /// that blocks, wait (see OutputWait); one the wait gives up throws
  /// OutputError (EINTR). Without one, the window's way, they simply block.
  void SetOutputWait(OutputWait* wait) noexcept { wait_ = wait; }

  void Write(std::string_view bytes)
  {
    if (bytes.size() <= BufferSize - used_) {
      bytes.copy(buffer_.get() + used_, bytes.size());
      used_ += bytes.size();
      if (wholeRecords_)
        recordEnds_.push_back(used_);
    } else {
      WriteSlow(bytes);
    }
  }
  void Write(char byte)
  {
    if (used_ == BufferSize)
      Flush();
    buffer_[used_++] = byte;
  }
  void WriteLineEnd() { Write(std::string_view("\r\n", 2)); }

  /// Hands the buffered bytes to the system. Throws IoError.
  void Flush();
  /// Flushes and closes. The descriptor is closed even when the flush fails;
  /// the first failure is thrown afterwards.
  void Close();
  /// Drops the descriptor without flushing and without any report: the path
  /// of a run that is already failing.
  void Abandon() noexcept;

  /// Whole records, until the next Create or AttachDescriptor: the caller
  /// hands over whole records only, one or more per Write, never a byte on
  /// its own. A write to a regular file that fails part-way then cuts the
  /// file back to where that write began, so the file ends in a whole record
  /// (the records of that write are lost with it). To an output that blocks,
  /// records go out whole or not at all (see WriteFully).
  void KeepWholeRecords();

private:
  void WriteSlow(std::string_view bytes);
  void WriteAll(std::string_view bytes, std::span<const std::size_t> recordEnds);
  int OpenWaitingForReader(const std::string& path);
  void Opened(int fd, bool owned);

  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool wholeRecords_ = false;
  /// With whole records: where each record in the buffer ends.
  std::vector<std::size_t> recordEnds_;
  OutputWait* wait_ = nullptr;
};

} // namespace melvanta
