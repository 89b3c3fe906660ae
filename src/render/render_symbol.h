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
// bytes to `request.path` once, replacing any file there atomically (a new file in the same
// directory, renamed over it, with the old one's permissions): a failed write leaves the old file
// whole and no new one. A symbolic link at the path is followed and the file it names replaced.
// Throws Failure::notFound when the symbol or the bitmap cannot be had, Failure::failed when the
// bitmap cannot be drawn into or encoding yields nothing (no file is touched in these cases),
// std::system_error naming the path when the write fails or the path names a directory (EISDIR),
// and std::runtime_error "cannot write PATH: not a regular file", before anything is opened there,
// when it names a FIFO, a device or a socket.
void renderSymbol(SymbolDrawing& drawing, const RenderRequest& request);

}  // namespace quillow::render
