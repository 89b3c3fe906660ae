/*
 * Reads command-line arguments into an `Options` record through one table, `kFlags`, which pairs
 * each flag's word with the function that checks and stores its value. `parseOptions` looks up
 * each argument there, and `flagTable` exposes the same entries with their descriptions, so a row
 * added to the table reaches both.
 */
#include "cli/options.h"

#include "base/failure.h"
#include "cli/color.h"
#include "cli/numbers.h"

namespace quillow {
namespace {

// Unwraps a parser's result, turning a rejection into Failure::usage.
template <class T>
T orUsage(std::optional<T> value) {
  if (!value) fail(Failure::usage);
  return *std::move(value);
}

constexpr Flag kFlags[] = {
    {"--bundle-id", "id", "bundle identifier of the browser (default $QUILLOW_BUNDLE_ID, else com.apple.Safari)",
     [](std::string_view value, Options& o) { o.bundleId = value; }},
    {"--timeout", "ms", "how long to wait, in milliseconds (default 3000)",
     [](std::string_view value, Options& o) { o.timeout = orUsage(parseCDouble(value)) / 1000.0; }},
    {"--size", "pixels", "width and height in pixels (default 64)",
     [](std::string_view value, Options& o) {
       const auto size = orUsage(parseInt64(value));
       if (size < 1) fail(Failure::usage);
       o.size = size;
     }},
    {"--color", "rrggbb", "symbol colour, six hex digits (default 000000)",
     [](std::string_view value, Options& o) { o.color = orUsage(parseHexColor(value)); }},
    {"--background", "rrggbb", "background colour, six hex digits (default none)",
     [](std::string_view value, Options& o) { o.background = orUsage(parseHexColor(value)); }},
};

const Flag* findFlag(std::string_view argument) {
  for (const Flag& flag : kFlags) {
    if (flag.name == argument) return &flag;
  }
  return nullptr;
}

}  // namespace

std::span<const Flag> flagTable() { return kFlags; }

Options parseOptions(std::span<const std::string_view> arguments, Options defaults) {
  Options options = std::move(defaults);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Flag* flag = findFlag(arguments[i]);
    if (flag == nullptr) {
      options.positional.emplace_back(arguments[i]);
      continue;
    }
    if (i + 1 == arguments.size()) fail(Failure::usage);
    // The value is applied at once, so a repeated flag keeps its last value, and a bad value
    // throws even when a good one follows.
    flag->apply(arguments[i + 1], options);
    ++i;
  }
  return options;
}

}  // namespace quillow
