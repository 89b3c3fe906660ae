#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillow {

// The SHA-1 digest of `bytes`.
std::array<std::uint8_t, 20> sha1(std::string_view bytes);

// The name-based UUID (version 5, SHA-1) of `name` in the namespace `space` (16 bytes), written
// in upper case as 8-4-4-4-12 hexadecimal digits. The same name always gives the same UUID.
std::string nameBasedUuid(const std::array<std::uint8_t, 16>& space, std::string_view name);

}  // namespace quillow
