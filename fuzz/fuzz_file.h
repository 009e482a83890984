#pragma once

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace melvanta::fuzz {

/// A file named `name` in a folder of its own under TMPDIR (or /tmp), made
/// at the first call and removed at exit, for the inputs a fuzzer also
/// reads from disk. One per fuzzer: the first call's arguments hold.
inline const std::string& FuzzFilePath(const char* folderPrefix, const char* name)
{
  static std::string folder;
  static const std::string* path = [&] {
    const char* temp = std::getenv("TMPDIR");
    folder = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/" + folderPrefix + "-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
      std::fprintf(stderr, "no temporary folder: %s\n", folder.c_str());
      std::abort();
    }
    auto* made = new std::string(folder + "/" + name);
    std::atexit([] {
      ::unlink(path->c_str());
      ::rmdir(folder.c_str());
    });
    return made;
  }();
  return *path;
}

/// Writes `bytes` to the file at `path`, replacing it; a failure ends the
/// fuzzer, which could not check what it meant to.
inline void WriteFuzzFile(const std::string& path, std::string_view bytes)
{
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))) {
    std::fprintf(stderr, "the input file cannot be written: %s\n", path.c_str());
    std::abort();
  }
  ::close(fd);
}

} // namespace melvanta::fuzz
