#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace melvanta {

/// What a wait for a file that another program holds under a lease asks
/// between its tries, on the thread that waits, so that a stop need not
/// wait for the holder (or for the system to break the lease).
class LeaseWaitCheck {
public:
  virtual ~LeaseWaitCheck() = default;
  /// True gives the wait up: the open throws LeaseWaitGivenUp.
  virtual bool GiveUp() = 0;
};

/// For as long as it lasts, lease waits on the calling thread ask `check`;
/// waits on other threads, and waits outside any scope, never give up.
class LeaseWaitScope {
public:
  explicit LeaseWaitScope(LeaseWaitCheck& check) noexcept;
  ~LeaseWaitScope();
  LeaseWaitScope(const LeaseWaitScope&) = delete;
  LeaseWaitScope& operator=(const LeaseWaitScope&) = delete;

private:
  LeaseWaitCheck* outer_;
};

/// Thrown by an open whose wait for a leased file was given up: not a
/// failure of the file, so not an OpenError.
class LeaseWaitGivenUp : public std::exception {
public:
  const char* what() const noexcept override { return "wait for a leased file given up"; }
};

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
  /// for, as an ordinary read would be, unless the thread's LeaseWaitCheck
  /// gives the wait up (LeaseWaitGivenUp). Throws OpenError naming `path`.
  void OpenAt(int folderFd, const char* name, const std::string& path);
  /// Opens `name` in the open folder `folderFd` without waiting: 0, or the
  /// errno (EWOULDBLOCK for a file under a lease).
  int TryOpenAt(int folderFd, const char* name) noexcept;
  /// Size in bytes; 0 for anything that is not a regular file.
  std::int64_t Size();
  /// The size and the time of the last change (seconds since the epoch, UTC)
  /// of a regular file; false, leaving both, for anything else. Asked of
  /// the system once per opening: the readers of one file ask it often.
  bool Stat(std::int64_t& size, std::int64_t& modifiedSeconds) noexcept;
  void Seek(std::int64_t position) noexcept { position_ = position < 0 ? position_ : position; }
  /// Reads up to `size` bytes at the position and moves past them; a short
  /// count at the end of the file is not an error.
  std::size_t Read(void* buffer, std::size_t size) noexcept;
  /// Whether a read of this opening had to wait for its medium: its data
  /// was not in the page cache, or its file system cannot say (as many
  /// FUSE ones cannot). Asked of the system on the first read only.
  bool Waited() const noexcept { return waited_; }
  void Close() noexcept;

private:
  int fd_ = -1;
  std::int64_t position_ = 0;
  int statFd_ = -1; // the descriptor the figures below are of
  bool regular_ = false;
  bool asked_ = false; // whether the first read has asked the cache
  bool waited_ = false;
  std::int64_t size_ = 0;
  std::int64_t modified_ = 0;
};

} // namespace melvanta
