#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace melvanta {

/// A number's decimal digits, made without an allocation: the row numbers
/// of every format and the count shown to the host.
class Decimal {
public:
  explicit Decimal(std::int32_t number) noexcept
      : size_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, number).ptr - digits_))
  {
  }
  std::string_view View() const noexcept { return {digits_, size_}; }

private:
  // Declared first, so that it exists when size_ is worked out into it.
  char digits_[12] = {};
  std::size_t size_;
};

} // namespace melvanta
