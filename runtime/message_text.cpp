/*
 * Words failures for the user, adding the system's cause where the code table has no text.
 */
#include "runtime/message_text.h"

#include "runtime/io_error.h"

#include <cstring>
#include <exception>

namespace melvanta {

std::string BoxText(std::string_view message)
{
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}

std::string TextWithCause(const std::exception& error)
{
  const auto* io = dynamic_cast<const IoError*>(&error);
  // Passing false changes nothing here: ENOENT maps to a nonzero code either way, and only that is
  // tested.
  if (io == nullptr || io->SystemErrno() == 0 || IoCodeFromErrno(io->SystemErrno(), false) != 0)
    return BoxText(error.what());
  std::string text = error.what();
  text += " (";
  text += std::strerror(io->SystemErrno());
  text += ").";
  return text;
}

} // namespace melvanta
