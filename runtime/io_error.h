#pragma once

#include <stdexcept>
#include <string>

namespace melvanta {

/// The runtime's codes for failures of the list file, with a text of their
/// own. Any other code is shown as "I/O error N".
namespace IoCode {
constexpr int FileNotFound = 2;
constexpr int InvalidFilename = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int DiskFull = 101;
constexpr int FileNotOpen = 103;
} // namespace IoCode

/// A failure of the list file (create, write, close), of a folder read or
/// of a change of the current folder. Code() is the runtime's code (2, 3,
/// 4, 5, 101) or the raw errno that has none; what() the text the user sees.
class IoError : public std::runtime_error {
public:
  /// A runtime code, with the text the table gives it.
  explicit IoError(int code);
  /// The code and text for a system failure. An errno the table does not
  /// map keeps its own number and is never given the text of a runtime code
  /// that shares it (EIO is 5, as is "File access denied"). `creating` tells
  /// a missing folder on create (Invalid filename) from a missing file.
  static IoError FromErrno(int err, bool creating = false);
  int Code() const noexcept { return code_; }
  /// The errno the system failed with; 0 for a runtime code of our own.
  int SystemErrno() const noexcept { return errno_; }

private:
  IoError(int code, const std::string& text, int err);
  int code_;
  int errno_;
};

/// "File not found", "Disk full", ... or "I/O error N" for codes without a text.
std::string IoErrorText(int code);

/// The runtime code that errno maps to, or 0 when the table has none.
int IoCodeFromErrno(int err, bool creating);

/// An input file that could not be opened. what() is
/// `Cannot open file "<path>". <system text>`, the path as raw bytes.
class OpenError : public std::runtime_error {
public:
  OpenError(const std::string& path, int err);
};

} // namespace melvanta
