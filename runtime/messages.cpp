/*
 * Holds small helpers for messages and output: closing a text with a period, writing a whole text
 * to a descriptor, and getting the current folder.
 */
#include "runtime/messages.h"

#include "runtime/io_error.h"

#include <cerrno>
#include <unistd.h>

namespace melvanta {

std::string BoxText(std::string_view message)
{
  std::string text(message);
  // "Disk full" gains a period, while a text ending in '.', '!' or ')' stays as it is.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}

int WriteFully(int fd, std::string_view text, bool (*givesUp)())
{
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      int err = errno;
      if (err == EINTR && (givesUp == nullptr || !givesUp()))
        continue;
      return err;
    }
    // Nothing was written and errno says nothing, so going on could loop forever; EIO is returned
    // in its place.
    if (n == 0)
      return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
    // A pipe's write cut short by a signal returns what went through; the
    // rest would block again.
    if (!text.empty() && givesUp != nullptr && givesUp())
      return EINTR;
  }
  return 0;
}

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
