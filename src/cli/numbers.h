#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillow {

// Reads a whole text as a signed 64-bit decimal integer: an optional single sign, then at least
// one digit, nothing else; overflow is rejected.
std::optional<std::int64_t> parseInt64(std::string_view text);

// Reads a whole text as an unsigned 32-bit hexadecimal integer by the same rule; "-" is accepted
// only before digits that are all zero.
std::optional<std::uint32_t> parseHex32(std::string_view text);

// Reads a whole text as the C library's strtod does in the C locale (hex floats, "inf" and "nan"
// included), whatever locale the process has. Empty text, leading white space and any character
// left unread reject it.
std::optional<double> parseCDouble(std::string_view text);

}  // namespace quillow
