/*
 * Turns hex colour text into channels from 0 to 1 by dividing each byte by 255: "FF8000" gives
 * 1.0, 128/255 and 0.0.
 */
#include "cli/color.h"

#include "cli/numbers.h"

namespace quillow {

std::optional<Color> parseHexColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  const auto value = parseHex32(text);
  if (!value) return std::nullopt;
  const auto channel = [&](int shift) { return static_cast<double>((*value >> shift) & 0xFF) / 255.0; };
  return Color{channel(16), channel(8), channel(0), 1.0};
}

}  // namespace quillow
