#pragma once

#include <optional>
#include <string_view>

namespace quillow {

// An sRGB colour; each component is in [0, 1].
struct Color {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;

  friend bool operator==(const Color&, const Color&) = default;
};

// Reads "RRGGBB" or "#RRGGBB" (either letter case) as an opaque colour; nothing for any other
// text. A sign counts as one of the six characters, as the integer rule allows it.
std::optional<Color> parseHexColor(std::string_view text);

}  // namespace quillow
