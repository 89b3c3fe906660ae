/*
 * Hands the two positional arguments and the drawing options to the renderer, and prints the empty
 * result only after drawing returns without throwing.
 */
#include "cli/output.h"
#include "commands/handlers.h"
#include "render/symbol_renderer.h"

namespace quillow {

void renderSymbolCommand(const Options& options, Context& context) {
  render::RenderRequest request;
  request.name = options.positional.at(0);
  request.path = options.positional.at(1);
  request.size = options.size;
  request.color = options.color;
  request.background = options.background;
  render::renderSymbolFile(request);
  output(Json::object(), context.outputFd);
}

}  // namespace quillow
