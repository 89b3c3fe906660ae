#include "render/placement.h"

#include <algorithm>

namespace quillow::render {

Placement placement(std::int64_t side, bool withBackground, Size imageSize) {
  const double s = static_cast<double>(side);
  Placement result;
  // The background shows around the symbol as a margin, so it gets the smaller box.
  result.boxSide = withBackground ? 0.55 * s : s;
  result.scale = std::min(result.boxSide / imageSize.width, result.boxSide / imageSize.height);
  result.rect.width = result.scale * imageSize.width;
  result.rect.height = result.scale * imageSize.height;
  result.rect.x = (s - result.rect.width) * 0.5;
  result.rect.y = (s - result.rect.height) * 0.5;
  return result;
}

}  // namespace quillow::render
