#pragma once

#include <string_view>
#include <vector>

#include "ax/platform.h"
#include "cli/options.h"

namespace quillow {

// What a command handler works with besides its options.
struct Context {
  ax::Platform& platform;  // how the browser commands reach the browser
  int outputFd = 1;        // where `output` writes the result
};

// Runs the handler whose row matches the command name and the number of positional arguments.
// Throws Failure::usage when no row matches; a handler's failures pass through unchanged.
void run(std::string_view command, const Options& options, Context& context);

// The names of the commands, in the table's order, each once.
std::vector<std::string_view> commandNames();

}  // namespace quillow
