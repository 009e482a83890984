/*
 * Turns error numbers into exceptions with a text for the user. FromErrno asks IoCodeFromErrno for
 * a runtime code and IoErrorText for its wording, and keeps the raw errno beside them for callers
 * that want the system's cause.
 */
#include "runtime/io_error.h"

#include <cerrno>
#include <cstring>

namespace melvanta {

std::string IoErrorText(int code)
{
  switch (code) {
  case IoCode::FileNotFound: return "File not found";
  case IoCode::InvalidFilename: return "Invalid filename";
  case IoCode::TooManyOpenFiles: return "Too many open files";
  case IoCode::AccessDenied: return "File access denied";
  case IoCode::DiskFull: return "Disk full";
  default: return "I/O error " + std::to_string(code);
  }
}

int IoCodeFromErrno(int err, bool creating)
{
  switch (err) {
  case ENOENT: return creating ? IoCode::InvalidFilename : IoCode::FileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case EINVAL: return IoCode::InvalidFilename;
  case EMFILE:
  case ENFILE: return IoCode::TooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR: return IoCode::AccessDenied;
  case ENOSPC:
  case EDQUOT:
  case EFBIG: return IoCode::DiskFull;
  // No runtime code is 0, so FromErrno can take it as "not mapped".
  default: return 0;
  }
}

IoError::IoError(int code) : IoError(code, IoErrorText(code), 0) {}

IoError::IoError(int code, const std::string& text, int err) : std::runtime_error(text), code_(code), errno_(err)
{
}

IoError IoError::FromErrno(int err, bool creating)
{
  int code = IoCodeFromErrno(err, creating);
  if (code != 0)
    return IoError(code, IoErrorText(code), err);
  // Worded here and not by IoErrorText, which would turn errno 5 into "File access denied".
  return IoError(err, "I/O error " + std::to_string(err), err);
}

OpenError::OpenError(const std::string& path, int err)
    : std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(err))
{
}

} // namespace melvanta
