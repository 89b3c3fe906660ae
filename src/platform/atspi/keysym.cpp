#include "platform/atspi/keysym.h"

namespace quillow::atspi {

std::optional<std::uint32_t> keysymFor(char32_t c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<std::uint32_t>(c);
  if (c < 0x100 || c > 0x10ffff) return std::nullopt;  // C0, DEL, C1, or no character at all
  if (c >= 0xd800 && c <= 0xdfff) return std::nullopt;
  if ((c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe) return std::nullopt;
  // Separators that a field would take as a line break.
  if (c == 0x2028 || c == 0x2029) return std::nullopt;
  return 0x1000000u + static_cast<std::uint32_t>(c);
}

}  // namespace quillow::atspi
