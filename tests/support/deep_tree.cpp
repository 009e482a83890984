/*
 * Builds and deletes folder trees through open descriptors and single-name system calls, so depth
 * is not bound by the length of a path. MakeChain steps down from a root, handing the current
 * folder from one Fd to the next, and calls TouchAt where a file is wanted. RemoveTree goes the
 * other way: it opens the top, lets EmptyFolderAt recurse through the contents, then removes the
 * top itself.
 */
#include "tests/support/deep_tree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace melvanta::test {

namespace {

// Empties the open folder `dir` and everything below it.
void EmptyFolderAt(int dir)
{
  // closedir() closes the descriptor it was given, so the stream gets a duplicate and `dir` stays
  // usable for the calls below.
  DIR* stream = ::fdopendir(::dup(dir));
  if (stream == nullptr)
    return;
  // Names are gathered before anything is deleted, so the listing does not change while it is
  // read, and the stream is closed before the recursion.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st;
    // A link to a folder counts as a non-folder here, so the link is unlinked and its target is
    // left alone.
    bool isDir = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    entries.emplace_back(name, isDir);
  }
  ::closedir(stream);
  for (const auto& [name, isDir] : entries) {
    if (isDir) {
      int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        ::fchmod(sub, 0700);
        EmptyFolderAt(sub);
        ::close(sub);
      }
      ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dir, name.c_str(), 0);
    }
  }
}

} // namespace

void RemoveTree(const std::string& path)
{
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A plain file, a link or a missing path ends up here; the result of unlink() is ignored.
  if (dir < 0) {
    ::unlink(path.c_str());
    return;
  }
  EmptyFolderAt(dir);
  ::close(dir);
  ::rmdir(path.c_str());
}

Fd::~Fd()
{
  if (fd_ >= 0)
    ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept
{
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TouchAt(const Fd& folder, const std::string& name)
{
  int fd = ::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot create " + name + ": " + std::to_string(errno));
  ::close(fd);
}

Fd MakeChain(const std::string& root, const std::vector<std::string>& chain, const std::string& fileAtEachLevel)
{
  Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0)
    throw std::runtime_error("cannot open " + root);
  if (!fileAtEachLevel.empty())
    TouchAt(folder, fileAtEachLevel);
  for (const std::string& name : chain) {
    // An existing folder is accepted, so chains with a common beginning can be built under one
    // root.
    if (::mkdirat(folder.Get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make " + name);
    Fd next(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (next.Get() < 0)
      throw std::runtime_error("cannot open " + name);
    // The move closes the parent, so descriptors do not pile up with depth.
    folder = std::move(next);
    if (!fileAtEachLevel.empty())
      TouchAt(folder, fileAtEachLevel);
  }
  return folder;
}

} // namespace melvanta::test
