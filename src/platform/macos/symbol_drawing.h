#pragma once

// Objective-C++ only (ARC).

// appKitSymbolImage keeps the image it is given by ARC's strong reference; nothing retains it
// otherwise.
#if !__has_feature(objc_arc)
#error "symbol_drawing.h needs ARC: compile Objective-C++ with -fobjc-arc"
#endif

#include <memory>

#include "render/symbol_drawing.h"

@class NSImage;

namespace quillow::render {

// Symbol drawing through AppKit: the system's symbol images, an NSBitmapImageRep tagged sRGB
// drawn through an NSGraphicsContext, and its PNG representation.
std::unique_ptr<SymbolDrawing> appKitSymbolDrawing();

// A symbol image as AppKit configured it with `color` as its palette, for drawing on the canvases
// of appKitSymbolDrawing(). A template image, which AppKit gives for a symbol without a palette
// variant, is drawn in `color`; any other image as it is.
std::unique_ptr<SymbolImage> appKitSymbolImage(NSImage* configured, const Color& color);

}  // namespace quillow::render
