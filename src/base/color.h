#pragma once

namespace quillow {

// An sRGB colour; each component is in [0, 1].
struct Color {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace quillow
