#pragma once

#include "render/render_symbol.h"

namespace quillow::render {

// renderSymbol with this platform's drawing: AppKit on macOS; elsewhere the icon font, in a module
// loaded only now. Throws as renderSymbol does, and std::runtime_error describing why when the
// drawing itself cannot be had (a missing or broken module or font).
void renderSymbolFile(const RenderRequest& request);

}  // namespace quillow::render
