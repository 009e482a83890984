/*
 * Fills a folder with numbered subfolders of small files that all hold the same trailer, stopping
 * with an exception at the first file that cannot be opened or fully written.
 */
#include "tests/support/stop_tree.h"

#include "tests/support/files.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace melvanta::test {

void MakeStopTree(const std::string& folder)
{
  const std::string tag = Trailer("Title", "Artist", "Album", "1999", "Comment");
  for (int d = 0; d < StopTreeFolders; ++d) {
    const std::string subfolder = folder + "/d" + std::to_string(d);
    MakeDir(subfolder);
    for (int f = 0; f < StopTreeFilesPerFolder; ++f) {
      const std::string path = subfolder + "/f" + std::to_string(f) + ".mp3";
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path);
      ssize_t written = ::write(fd, tag.data(), tag.size());
      // Saved at once, because close may change errno.
      int error = errno;
      ::close(fd);
      // A short write sets no errno, so it is reported as EIO.
      if (written != static_cast<ssize_t>(tag.size()))
        throw std::system_error(written < 0 ? error : EIO, std::generic_category(), path);
    }
  }
}

} // namespace melvanta::test
