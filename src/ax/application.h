#pragma once

#include <string_view>

#include "ax/platform.h"

namespace quillow::ax {

// The root element of the first running instance of `bundleId`, with a messaging timeout of
// one second. Throws Failure::notTrusted when this process may not control other applications
// (checked first), Failure::notRunning when no instance runs.
Element safariApplication(Platform& platform, std::string_view bundleId);

}  // namespace quillow::ax
