#pragma once

#include <stdexcept>
#include <string>

namespace melvanta {

/// A failure of the list file (create, write, close) or of a change of the
/// current folder. Code() is the runtime's code (2, 3, 4, 5, 101, ... or a
/// raw errno), what() the text the user sees.
class IoError : public std::runtime_error {
public:
  explicit IoError(int code);
  int Code() const noexcept { return code_; }

private:
  int code_;
};

/// "File not found", "Disk full", ... or "I/O error N" for codes without a text.
std::string IoErrorText(int code);

/// Maps errno to the list-file code. `creating` tells a missing folder on
/// create (Invalid filename) from a missing file on open (File not found).
int IoCodeFromErrno(int err, bool creating);

/// An input file that could not be opened. what() is
/// `Cannot open file "<path>". <system text>`, the path as raw bytes.
class OpenError : public std::runtime_error {
public:
  OpenError(const std::string& path, int err);
  int Errno() const noexcept { return errno_; }

private:
  int errno_;
};

} // namespace melvanta
