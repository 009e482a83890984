/*
 * Gets the process's current folder by doubling a buffer from 256 bytes until getcwd can fit the
 * path and its NUL.
 */
#include "runtime/current_folder.h"

#include "runtime/io_error.h"

#include <cerrno>
#include <unistd.h>

namespace melvanta {

std::string CurrentFolder()
{
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE)
      throw IoError::FromErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace melvanta
