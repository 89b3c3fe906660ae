/*
 * Builds one platform from the factories builtLayers() returns: a sole layer is handed out
 * unwrapped, otherwise a LayeredPlatform owns them in list order.
 */
#include "ax/system_platform.h"

#include <vector>

#include "platform/built_layers.h"
#include "platform/layered_platform.h"

namespace quillow::ax {

std::unique_ptr<Platform> systemPlatform() {
  const auto layers = builtLayers();
  if (layers.size() == 1) return layers.front()();
  std::vector<std::unique_ptr<Platform>> made;
  for (const LayerFactory make : layers) made.push_back(make());
  return std::make_unique<LayeredPlatform>(std::move(made));
}

}  // namespace quillow::ax
