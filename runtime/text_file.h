#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace melvanta {

/// Buffered 8-bit text output with CR LF line ends. Bytes go out exactly as
/// given. Every failure of the system (create, write, close) throws IoError;
/// the descriptor is released on every path, and the destructor never throws.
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

  void Write(std::string_view bytes)
  {
    if (bytes.size() <= BufferSize - used_) {
      bytes.copy(buffer_.get() + used_, bytes.size());
      used_ += bytes.size();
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

private:
  void WriteSlow(std::string_view bytes);
  void WriteAll(const char* data, std::size_t size);

  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int fd_ = -1;
  bool ownsFd_ = false;
};

} // namespace melvanta
