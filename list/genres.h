#pragma once

#include <string_view>

namespace melvanta {

/// The name of ID3v1 genre `number` (0 to 191); empty for any other, 255
/// ("none") included.
std::string_view Id3v1GenreName(int number) noexcept;

/// A genre text with a numeric ID3 genre resolved to its name: "(17)" and
/// "17" give "Rock", "(17)Rock" its refinement; any other text, and a number
/// without a name, as it stands. The result views `text` or a static name.
std::string_view ResolveGenre(std::string_view text) noexcept;

} // namespace melvanta
