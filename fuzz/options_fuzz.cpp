// The command line: options, numbers and colours. Arguments are the input cut at NUL bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"
#include <vector>

#include "cli/color.h"
#include "base/failure.h"
#include "cli/numbers.h"
#include "cli/options.h"

using namespace quillow;

namespace {

// A NaN component fails both comparisons, so it counts as invalid.
bool validComponent(double c) { return c >= 0.0 && c <= 1.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  std::size_t start = 0;
  // The index runs one past the last byte so that the final piece is stored without a closing NUL.
  // Bytes "a", NUL, "b" give "a" and "b", a trailing NUL adds an empty argument, and empty input
  // gives one empty argument.
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      texts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  // These views point into the strings of `texts`, which must stay unchanged from here on.
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());

  try {
    const Options options = parseOptions(arguments);
    check(options.size >= 1, "size is at least 1");
    check(options.positional.size() <= arguments.size(), "positionals come from the arguments");
    for (const Color& c : {options.color, options.background.value_or(Color{})}) {
      check(validComponent(c.red) && validComponent(c.green) && validComponent(c.blue) && c.alpha == 1.0,
            "colours are opaque sRGB");
    }
  } catch (const FailureError& failure) {
    check(failure.failure() == Failure::usage, "option errors are usage");
  }

  // Every text through each reader: an accepted colour prints back to the same colour; an
  // accepted integer prints back to itself.
  for (const std::string_view text : arguments) {
    if (const auto color = parseHexColor(text)) {
      // Six digits and the NUL fit in eight bytes. Rounding matters because a component times 255
      // can land just under its whole number, and truncation would then print the digit below.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", static_cast<unsigned>(std::lround(color->red * 255)),
                    static_cast<unsigned>(std::lround(color->green * 255)),
                    static_cast<unsigned>(std::lround(color->blue * 255)));
      // A failed second parse is an empty optional, which differs from `color` and so breaks the
      // property too.
      check(parseHexColor(hex) == color, "colours round-trip");
    }
    if (const auto n = parseInt64(text)) check(parseInt64(std::to_string(*n)) == n, "integers round-trip");
    if (const auto n = parseHex32(text)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", *n);
      check(parseHex32(hex) == n, "hex integers round-trip");
    }
    // The result is dropped, as only a crash or an escaping exception would count here.
    parseCDouble(text);
  }
  return 0;
}
