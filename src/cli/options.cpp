#include "cli/options.h"

#include "base/failure.h"
#include "cli/color.h"
#include "cli/numbers.h"

namespace quillow {
namespace {

template <class T>
T orUsage(std::optional<T> value) {
  if (!value) fail(Failure::usage);
  return *std::move(value);
}

// Each flag and how its value is applied to the record; a rejected value throws usage.
struct Flag {
  std::string_view name;
  void (*apply)(std::string_view value, Options& options);
};

constexpr Flag kFlags[] = {
    {"--bundle-id", [](std::string_view value, Options& o) { o.bundleId = value; }},
    {"--timeout", [](std::string_view value, Options& o) { o.timeout = orUsage(parseCDouble(value)) / 1000.0; }},
    {"--size",
     [](std::string_view value, Options& o) {
       const auto size = orUsage(parseInt64(value));
       if (size < 1) fail(Failure::usage);
       o.size = size;
     }},
    {"--color", [](std::string_view value, Options& o) { o.color = orUsage(parseHexColor(value)); }},
    {"--background", [](std::string_view value, Options& o) { o.background = orUsage(parseHexColor(value)); }},
};

const Flag* findFlag(std::string_view argument) {
  for (const Flag& flag : kFlags) {
    if (flag.name == argument) return &flag;
  }
  return nullptr;
}

}  // namespace

Options parseOptions(std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Flag* flag = findFlag(arguments[i]);
    if (flag == nullptr) {
      options.positional.emplace_back(arguments[i]);
      continue;
    }
    if (i + 1 == arguments.size()) fail(Failure::usage);
    flag->apply(arguments[i + 1], options);
    ++i;
  }
  return options;
}

}  // namespace quillow
