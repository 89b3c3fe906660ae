#pragma once

#include <string_view>
#include <vector>

#include "ax/platform.h"

namespace quillow::ax {

// The running instances with exactly this bundle identifier, in AppKit's order, each with its
// process identifier (-1 for one without a process). None when the identifier is not valid
// UTF-8.
std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundleId);

}  // namespace quillow::ax
