#pragma once

#include <memory>

#include "render/symbol_drawing.h"

namespace quillow::render {

// Symbol drawing without AppKit: symbols come from the Material Icons font, FreeType rasterises
// them anti-aliased into straight-alpha RGBA bitmaps, and libpng encodes those. Throws
// std::runtime_error when the font cannot be read.
std::unique_ptr<SymbolDrawing> iconFontDrawing();

}  // namespace quillow::render
