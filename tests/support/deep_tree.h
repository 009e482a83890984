#pragma once

// Trees deeper than PATH_MAX lets a path name, made and removed relative to
// open folders.

#include <string>
#include <vector>

namespace melvanta::test {

/// Removes a tree that may be deeper than PATH_MAX allows to name, working
/// relative to open folders. Missing is not an error.
void RemoveTree(const std::string& path);

/// An open descriptor, closed when the object goes.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  int Get() const { return fd_; }

private:
  int fd_;
};

/// Creates `chain` as nested folders below `root`, one inside the other,
/// working relative to open folders so that the chain may pass PATH_MAX, and
/// returns the deepest folder open. With `fileAtEachLevel`, that empty file
/// is created in `root` and in every folder of the chain.
Fd MakeChain(const std::string& root, const std::vector<std::string>& chain, const std::string& fileAtEachLevel);

/// Creates an empty file `name` inside the open folder `folder`.
void TouchAt(const Fd& folder, const std::string& name);

} // namespace melvanta::test
