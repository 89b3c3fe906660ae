#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"

namespace quillow::testing {

// What one run of a command left: the exit status it would have, and standard output.
struct CommandResult {
  int status = 0;
  std::string out;
};

// Parses `commandLine` (command name first) and runs it over `platform` as main would.
CommandResult runCommand(ax::Platform& platform, const std::vector<std::string_view>& commandLine);

}  // namespace quillow::testing
