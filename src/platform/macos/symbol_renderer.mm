#include "render/symbol_renderer.h"

#import <Foundation/Foundation.h>

#include "platform/macos/autorelease_pool.h"
#include "platform/macos/symbol_drawing.h"
#include "render/render_symbol.h"

namespace quillow::render {

void renderSymbolFile(const RenderRequest& request) {
  // AppKit autoreleases as it draws; a command-line tool has no run loop to drain them.
  withAutoreleasePool([&] {
    const std::unique_ptr<SymbolDrawing> drawing = appKitSymbolDrawing();
    renderSymbol(*drawing, request);
  });
}

}  // namespace quillow::render
