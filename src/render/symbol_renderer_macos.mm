#include "render/symbol_renderer.h"

#import <Foundation/Foundation.h>

#include "base/autorelease_pool_macos.h"
#include "render/render_symbol.h"
#include "render/symbol_drawing_macos.h"

namespace quillow::render {

void renderSymbolFile(const RenderRequest& request) {
  // AppKit autoreleases as it draws; a command-line tool has no run loop to drain them.
  withAutoreleasePool([&] {
    const std::unique_ptr<SymbolDrawing> drawing = appKitSymbolDrawing();
    renderSymbol(*drawing, request);
  });
}

}  // namespace quillow::render
