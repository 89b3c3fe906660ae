#pragma once

#include <cstddef>
#include <span>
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

// One command: what runs it, and what the shell completions, the manual page and `help` say of
// it.
struct Command {
  std::string_view name;
  // Other words that run it, taken as such only as the first argument ("--help" for help).
  std::span<const std::string_view> aliases;
  // Its positional arguments, by the names the manual gives them, in order: a command line
  // runs it only with exactly this many.
  std::span<const std::string_view> arguments;
  // One line, as the completions describe the command (lower case; fish capitalises it).
  std::string_view description;
  // The options the command uses, in the order the manual lists them. Every command accepts
  // every option (see parseOptions); the others change nothing for it.
  std::span<const std::string_view> flags;
  void (*handler)(const Options& options, Context& context);
};

// Every command, in the table's order; no two share a name.
std::span<const Command> commandTable();

// Runs the handler whose row matches the command name (or one of its aliases) and the number of
// positional arguments.
// Throws Failure::usage when no row matches; a handler's failures pass through unchanged.
void run(std::string_view command, const Options& options, Context& context);

// The names of the commands, in the table's order, each once.
std::vector<std::string_view> commandNames();

}  // namespace quillow
