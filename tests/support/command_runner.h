#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"
#include "support/process.h"

namespace quillow::testing {

// Runs `commandLine` (command name first) over `platform` through quillow's own entry point,
// runCommandLine, with its exit status, standard output and standard error.
Outcome runCommand(ax::Platform& platform, const std::vector<std::string_view>& commandLine);

}  // namespace quillow::testing
