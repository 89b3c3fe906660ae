// The entry point of quillow-render.so.
#include "render/render_module.h"

#include <exception>
#include <string_view>

#include "base/failure.h"
#include "render/icon_font_drawing.h"
#include "render/render_symbol.h"

namespace {

quillow::Color color(const double (&components)[4]) {
  return {components[0], components[1], components[2], components[3]};
}

void reportMessage(QuillowRenderMessage report, void* context, std::string_view text) noexcept {
  if (report != nullptr) report(context, text.data(), text.size());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int quillow_render_symbol_v2(
    const QuillowRenderRequest* abi, QuillowRenderMessage report, void* context) noexcept {
  // Every error becomes a status here: an exception must not unwind into the caller.
  try {
    quillow::render::RenderRequest request;
    request.name.assign(abi->name, abi->nameLength);
    request.path.assign(abi->path, abi->pathLength);
    request.size = abi->size;
    request.color = color(abi->color);
    if (abi->hasBackground != 0) request.background = color(abi->background);
    const auto drawing = quillow::render::iconFontDrawing();
    quillow::render::renderSymbol(*drawing, request);
    return 0;
  } catch (const quillow::FailureError& failure) {
    return static_cast<int>(failure.failure());
  } catch (const std::exception& error) {
    reportMessage(report, context, error.what());
  } catch (...) {
    reportMessage(report, context, "unknown error in the renderer module");
  }
  return -1;
}

// The loader looks the function up by this name and calls it through QuillowRenderSymbol.
static_assert(std::string_view(QUILLOW_RENDER_SYMBOL_FUNCTION) == "quillow_render_symbol_v2");
[[maybe_unused]] static constexpr QuillowRenderSymbol kSignatureCheck = &quillow_render_symbol_v2;
