#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/color.h"
#include "render/symbol_drawing.h"

namespace quillow::render {

// What render-symbol draws and where, all taken from the command line.
struct RenderRequest {
  std::string name;                 // the symbol's name, handed to the platform unchanged
  std::string path;                 // the output file; relative to the current directory
  std::int64_t size = 64;           // S: the symbol's point size and the bitmap's side in pixels
  Color color{};                    // every part of the symbol is drawn in this colour
  std::optional<Color> background;  // when given, fills the whole square first
};

// Draws the named symbol into an S x S bitmap through `drawing`, encodes it as PNG and writes the
// bytes to `request.path` once, replacing any file there. Throws Failure::notFound when the
// symbol or the bitmap cannot be had, Failure::failed when the bitmap cannot be drawn into or
// encoding yields nothing (no file is touched in these cases), and std::system_error naming the
// path when the write fails.
void renderSymbol(SymbolDrawing& drawing, const RenderRequest& request);

}  // namespace quillow::render
