#pragma once

#include <cstdint>
#include <optional>

// Characters as X keysyms, the names of keys that a desktop turns into whatever key of the
// user's own layout makes the character: what the remote-desktop portal takes, so that the
// layout does not change what is typed.
namespace quillow::atspi {

// The keysym that types `character`: Latin-1 by its own number, every other character by its
// Unicode keysym (0x1000000 plus its code point). Nothing for a character that no key types: a
// control character, a surrogate, a noncharacter, or one beyond Unicode.
std::optional<std::uint32_t> keysymFor(char32_t character);

}  // namespace quillow::atspi
