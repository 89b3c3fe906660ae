#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"

namespace quillow::testing {

// What one run of a command left: its exit status, standard output and standard error.
struct CommandResult {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs `commandLine` (command name first) over `platform` through quillow's own entry point,
// runCommandLine, with standard output and error captured.
CommandResult runCommand(ax::Platform& platform, const std::vector<std::string_view>& commandLine);

}  // namespace quillow::testing
