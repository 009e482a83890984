#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace melvanta {

/// An input file opened for reading only; closed by Close() or the
/// destructor.
class ReadOnlyFile {
public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  /// Opens `path` (a NUL-terminated byte path). Throws OpenError naming it.
  void Open(const std::string& path);
  /// Opens `name` in the open folder `folderFd`; `path` is its full path,
  /// for the error. A file held under a lease by another program is waited
  /// for, as an ordinary read would be. Throws OpenError naming `path`.
  void OpenAt(int folderFd, const char* name, const std::string& path);
  /// Opens `name` in the open folder `folderFd` without waiting: 0, or the
  /// errno (EWOULDBLOCK for a file under a lease).
  int TryOpenAt(int folderFd, const char* name) noexcept;
  /// Size in bytes; 0 for anything that is not a regular file.
  std::int64_t Size();
  void Seek(std::int64_t position) noexcept { position_ = position < 0 ? position_ : position; }
  /// Reads up to `size` bytes at the position and moves past them; a short
  /// count at the end of the file is not an error.
  std::size_t Read(void* buffer, std::size_t size) noexcept;
  void Close() noexcept;

private:
  int fd_ = -1;
  std::int64_t position_ = 0;
};

} // namespace melvanta
