#pragma once

#include <string>
#include <string_view>

namespace melvanta {

/// A message as the error box words it: a period is added when the last
/// character's code is above that of '.'. Decided on the bytes: the last
/// byte of a multi-byte UTF-8 character is above it, as is the character.
std::string BoxText(std::string_view message);

/// Writes all of `text` to `fd`. A write interrupted by a signal is repeated
/// unless `givesUp` (when given) says that the signal ends it, also after a
/// part has gone through. Returns 0, or the errno of the failure (EINTR when
/// given up).
int WriteFully(int fd, std::string_view text, bool (*givesUp)() = nullptr);

/// The process's current folder. Throws IoError when it cannot be taken,
/// e.g. when the folder has been removed.
std::string CurrentFolder();

} // namespace melvanta
