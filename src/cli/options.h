#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/color.h"

namespace quillow {

// The parsed command line after the command name.
struct Options {
  std::vector<std::string> positional;     // every argument that is neither a flag nor its value
  std::string bundleId = "com.apple.Safari";
  double timeout = 3.0;                    // seconds; "--timeout" is given in milliseconds
  std::int64_t size = 64;                  // render-symbol's side in pixels, at least 1
  Color color{};                           // opaque black
  std::optional<Color> background;

  friend bool operator==(const Options&, const Options&) = default;
};

// One option: its word, the name of its value as the manual and `help` write it, what it does
// (one line, lower case, as the shell completions describe it), and how its value is applied
// to the record (a rejected value throws Failure::usage).
struct Flag {
  std::string_view name;
  std::string_view value;
  std::string_view description;
  void (*apply)(std::string_view value, Options& options);
};

// Every option parseOptions reads, in the manual's order; no two share a name.
std::span<const Flag> flagTable();

// Reads the arguments that follow the command name into `defaults`. Flags ("--bundle-id",
// "--timeout", "--size", "--color", "--background") take the next argument as their value
// whatever it looks like; everything else is positional. Throws Failure::usage at the first flag
// without a value or with a value its rule rejects.
Options parseOptions(std::span<const std::string_view> arguments, Options defaults = {});

// The name of the environment variable that sets the browser every command uses by default.
inline constexpr const char* kBundleIdVariable = "QUILLOW_BUNDLE_ID";

}  // namespace quillow
