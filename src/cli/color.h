#pragma once

#include <optional>
#include <string_view>

#include "base/color.h"

namespace quillow {

// Reads "RRGGBB" or "#RRGGBB" (either letter case) as an opaque colour; nothing for any other
// text. A sign counts as one of the six characters, as the integer rule allows it.
std::optional<Color> parseHexColor(std::string_view text);

}  // namespace quillow
