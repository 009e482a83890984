#pragma once

#include <cstddef>
#include <string_view>

namespace melvanta {

// Extensions, masks and option words are compared without regard to case in
// ASCII only: a byte past 127 is a letter of some code page the program does
// not know, and is compared as it is.

constexpr char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// Whether `text` is `lower` (already in lower case) but for ASCII case.
constexpr bool EqualsLowerAscii(std::string_view text, std::string_view lower) noexcept
{
  if (text.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (LowerAscii(text[i]) != lower[i])
      return false;
  return true;
}

/// Whether `text` ends in `lower` (already in lower case) but for ASCII case.
constexpr bool EndsWithLowerAscii(std::string_view text, std::string_view lower) noexcept
{
  return text.size() >= lower.size() && EqualsLowerAscii(text.substr(text.size() - lower.size()), lower);
}

} // namespace melvanta
