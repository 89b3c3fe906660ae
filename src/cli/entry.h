#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "ax/platform.h"

namespace quillow {

// Runs one quillow command line as the executable does, `commandLine` holding the command's
// name first: parses the options (the browser by default the one $QUILLOW_BUNDLE_ID names), asks `platform` for the platform to drive only once they are
// valid, runs the command with its result written to `outputFd`, and reports an error on
// `errorFd` as reportError does. Returns the exit status.
int runCommandLine(std::span<const std::string_view> commandLine, const std::function<ax::Platform&()>& platform,
                   int outputFd, int errorFd) noexcept;

}  // namespace quillow
