#pragma once

#include <memory>

#include "ax/platform.h"

namespace quillow::ax {

// The substitute layer: the simulated applications registered in this user's registry (see
// registry.h), reached through their sockets, and trusted when this executable is on the
// registry's access list. Cheap to make: nothing is opened until an operation needs it.
std::unique_ptr<Platform> simPlatform();

}  // namespace quillow::ax
