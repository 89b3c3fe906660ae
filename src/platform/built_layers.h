#pragma once

#include <memory>
#include <span>

#include "ax/platform.h"

namespace quillow::ax {

// Makes one platform layer.
using LayerFactory = std::unique_ptr<Platform> (*)();

// The factories of the layers this build contains, in the order of QUILLOW_PLATFORM_LAYERS:
// never empty. CMake generates its definition from built_layers.cpp.in.
std::span<const LayerFactory> builtLayers();

}  // namespace quillow::ax
