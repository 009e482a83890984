#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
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

} // namespace melvanta::fuzz
