#pragma once

#include <cstdint>
#include <memory>

#include "render/symbol_drawing.h"

namespace quillow::render {

// The largest bitmap side: 16384 x 16384 pixels of 4 bytes make 1 GiB, the most we allocate.
inline constexpr std::int64_t kMaxBitmapSide = 16384;

// Symbol drawing without AppKit: symbols come from the Material Icons font, FreeType rasterises
// them anti-aliased into straight-alpha RGBA bitmaps, and libpng encodes those. Throws
// std::runtime_error when the font cannot be read.
std::unique_ptr<SymbolDrawing> iconFontDrawing();

}  // namespace quillow::render
