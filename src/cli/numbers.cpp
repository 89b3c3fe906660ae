/*
 * Strict readers for whole-text numbers, which return nothing for text they reject. The two
 * integer readers share `parseMagnitude`, which splits off the sign and bounds the value, and each
 * then applies its own rule for negatives; the floating-point reader relies on strtod and checks
 * how far it read.
 */
#include "cli/numbers.h"

#include <limits>
#include <string>

#include "cli/strtod_c.h"

namespace quillow {
namespace {

// Letters get values from 10 up, so in base 10 the final comparison turns them away.
int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Sign and magnitude of a whole-text integer, or nothing when the text breaks the rule or the
// magnitude exceeds `limit`.
struct Magnitude {
  bool negative;
  std::uint64_t value;
};

std::optional<Magnitude> parseMagnitude(std::string_view text, int base, std::uint64_t limit) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = digitValue(c, base);
    if (digit < 0) return std::nullopt;
    // Tested before multiplying, so `value` cannot wrap. With base 10 and limit
    // 9223372036854775808, a value of 922337203685477580 may still take an 8, but a 9 lowers the
    // quotient by one and is rejected.
    if (value > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return Magnitude{negative, value};
}

}  // namespace

std::optional<std::int64_t> parseInt64(std::string_view text) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto magnitude = parseMagnitude(text, 10, max + 1);
  if (!magnitude) return std::nullopt;
  if (!magnitude->negative) {
    if (magnitude->value > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude->value);
  }
  // Handled apart because 2^63 has no positive int64 form to negate.
  if (magnitude->value == max + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude->value);
}

std::optional<std::uint32_t> parseHex32(std::string_view text) {
  const auto magnitude = parseMagnitude(text, 16, std::numeric_limits<std::uint32_t>::max());
  if (!magnitude) return std::nullopt;
  if (magnitude->negative && magnitude->value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(magnitude->value);
}

std::optional<double> parseCDouble(std::string_view text) {
  // With empty text `end` would already sit at the text's end, and the check below would accept it
  // as a number.
  if (text.empty()) return std::nullopt;
  switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return std::nullopt;
    default: break;
  }
  // strtod needs a terminated text; an embedded NUL would end the reading early and is caught
  // by the whole-text check below.
  const std::string terminated(text);
  char* end = nullptr;
  const double value = strtodCLocale(terminated.c_str(), &end);
  if (end != terminated.c_str() + terminated.size()) return std::nullopt;
  return value;
}

}  // namespace quillow
