#pragma once

#include "ax/platform.h"
#include "cli/options.h"

namespace quillow::ax {

// The root element of the first running instance of Options::bundleId, with a messaging
// timeout of one second. Throws Failure::notTrusted when this process may not control other
// applications (checked first), Failure::notRunning when no instance runs.
Element safariApplication(Platform& platform, const Options& options);

}  // namespace quillow::ax
