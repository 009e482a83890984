#pragma once

#include <string>
#include <exception>
#include <string_view>

namespace melvanta {

/// A message as the error box words it: a period is added when the last
/// character's code is above that of '.'. Decided on the bytes: the last
/// byte of a multi-byte UTF-8 character is above it, as is the character.
std::string BoxText(std::string_view message);

/// A failure's text as the command line words it: the error box's, and
/// where the code table has no text for the system's error (a bare
/// "I/O error N"), the system's own cause after it:
/// "I/O error 40 (Too many levels of symbolic links)."
std::string TextWithCause(const std::exception& error);

} // namespace melvanta
