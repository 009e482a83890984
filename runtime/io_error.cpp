#include "runtime/io_error.h"

#include <cerrno>
#include <cstring>

namespace melvanta {

std::string IoErrorText(int code)
{
  switch (code) {
  case 2: return "File not found";
  case 3: return "Invalid filename";
  case 4: return "Too many open files";
  case 5: return "File access denied";
  case 100: return "Read beyond end of file";
  case 101: return "Disk full";
  case 106: return "Invalid numeric input";
  default: return "I/O error " + std::to_string(code);
  }
}

int IoCodeFromErrno(int err, bool creating)
{
  switch (err) {
  case ENOENT: return creating ? 3 : 2;
  case ENOTDIR:
  case ENAMETOOLONG:
  case EINVAL: return 3;
  case EMFILE:
  case ENFILE: return 4;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR: return 5;
  case ENOSPC:
  case EDQUOT:
  case EFBIG: return 101;
  default: return err;
  }
}

IoError::IoError(int code) : std::runtime_error(IoErrorText(code)), code_(code) {}

OpenError::OpenError(const std::string& path, int err)
    : std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(err)), errno_(err)
{
}

} // namespace melvanta
