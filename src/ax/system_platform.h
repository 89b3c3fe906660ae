#pragma once

#include <memory>

#include "ax/platform.h"

namespace quillow::ax {

// The platform this build runs on: macOS's accessibility interface, or the substitute layer
// elsewhere. Cheap to call: nothing is contacted until an operation needs it.
std::unique_ptr<Platform> systemPlatform();

}  // namespace quillow::ax
