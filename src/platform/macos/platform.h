#pragma once

#include <memory>

#include "ax/platform.h"

namespace quillow::ax {

// The macOS layer: the Accessibility interface, with AppKit's registry of running
// applications. Cheap to make: nothing is contacted until an operation needs it.
std::unique_ptr<Platform> macosPlatform();

}  // namespace quillow::ax
