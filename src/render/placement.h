#pragma once

#include <cstdint>

#include "render/symbol_drawing.h"

namespace quillow::render {

// Where a symbol goes in the square bitmap.
struct Placement {
  double boxSide = 0;  // T: the side of the centred square box the symbol is fitted into
  double scale = 0;    // the factor that makes the symbol's longer side equal T
  Rect rect;           // the drawn rectangle: the scaled size, centred in the bitmap
};

// Fits an image of `imageSize` into a box of side 0.55 x `side` (with a background) or `side`
// (without), keeping its aspect ratio, and centres it in the `side` x `side` bitmap. The scale
// has no upper limit, so small images grow. The result is the same whichever way y points.
Placement placement(std::int64_t side, bool withBackground, Size imageSize);

}  // namespace quillow::render
