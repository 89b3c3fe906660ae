#pragma once

#include <memory>

#include "render/symbol_drawing.h"

namespace quillow::render {

// Symbol drawing through AppKit: the system's symbol images, an NSBitmapImageRep drawn through
// an NSGraphicsContext, and its PNG representation.
std::unique_ptr<SymbolDrawing> appKitSymbolDrawing();

}  // namespace quillow::render
