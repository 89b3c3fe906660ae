#include "cli/options.h"

#include "cli/failure.h"
#include "cli/numbers.h"

namespace quillow {
namespace {

template <class T>
T orUsage(std::optional<T> value) {
  if (!value) fail(Failure::usage);
  return *std::move(value);
}

// Applies one flag's value to the record.
void applyFlag(std::string_view flag, std::string_view value, Options& options) {
  if (flag == "--bundle-id") {
    options.bundleId = value;
  } else if (flag == "--timeout") {
    options.timeout = orUsage(parseCDouble(value)) / 1000.0;
  } else if (flag == "--size") {
    const auto size = orUsage(parseInt64(value));
    if (size < 1) fail(Failure::usage);
    options.size = size;
  } else if (flag == "--color") {
    options.color = orUsage(parseHexColor(value));
  } else if (flag == "--background") {
    options.background = orUsage(parseHexColor(value));
  }
}

bool isFlag(std::string_view argument) {
  return argument == "--bundle-id" || argument == "--timeout" || argument == "--size" ||
         argument == "--color" || argument == "--background";
}

}  // namespace

Options parseOptions(std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!isFlag(arguments[i])) {
      options.positional.emplace_back(arguments[i]);
      continue;
    }
    if (i + 1 == arguments.size()) fail(Failure::usage);
    applyFlag(arguments[i], arguments[i + 1], options);
    ++i;
  }
  return options;
}

}  // namespace quillow
