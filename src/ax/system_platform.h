#pragma once

#include <memory>

#include "ax/platform.h"

namespace quillow::ax {

// The platform this build runs on: the layer it was built with, or the layers as one
// LayeredPlatform when there are several (the CMake option QUILLOW_PLATFORM_LAYERS chooses
// them; src/platform/system_platform.cpp composes them). Cheap to call: nothing is contacted
// until an operation needs it.
std::unique_ptr<Platform> systemPlatform();

}  // namespace quillow::ax
