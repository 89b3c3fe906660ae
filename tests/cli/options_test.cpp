/*
 * Checks how command-line arguments become options: which ones are flags, which are positional,
 * and which values are refused. Arguments are read from left to right, and a known flag takes the
 * next argument as its value whatever it looks like. A bad or missing value is expected to throw a
 * usage failure, which the rejected helper turns into a yes or no.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale.h>

#include "base/failure.h"

namespace quillow {
namespace {

Options parse(std::vector<std::string_view> arguments) { return parseOptions(arguments); }

// True only for a usage failure. Another kind of failure gives false, and any other exception
// passes through and fails the test.
bool rejected(std::vector<std::string_view> arguments) {
  try {
    parse(arguments);
  } catch (const FailureError& failure) {
    return failure.failure() == Failure::usage;
  }
  return false;
}

TEST(ParseOptions, DefaultsWithoutArguments) {
  const Options options = parse({});
  EXPECT_TRUE(options.positional.empty());
  EXPECT_EQ(options.bundleId, "com.apple.Safari");
  EXPECT_EQ(options.timeout, 3.0);
  EXPECT_EQ(options.size, 64);
  EXPECT_EQ(options.color, (Color{0, 0, 0, 1}));
  EXPECT_FALSE(options.background.has_value());
}

// The defaults given (the browser that QUILLOW_BUNDLE_ID names) hold unless a flag says otherwise.
TEST(ParseOptions, GivenDefaultsHoldUntilAFlagSetsThem) {
  Options defaults;
  defaults.bundleId = "org.mozilla.firefox";
  const std::vector<std::string_view> none;
  EXPECT_EQ(parseOptions(none, defaults).bundleId, "org.mozilla.firefox");
  const std::vector<std::string_view> named{"--bundle-id", "com.apple.Safari"};
  EXPECT_EQ(parseOptions(named, defaults).bundleId, "com.apple.Safari");
}

// "--bundle-id" takes "--timeout" as its value, so that text never acts as a flag and the timeout
// keeps its default of 3 seconds.
TEST(ParseOptions, FlagsAndPositionalsInterleave) {
  const Options options = parse({"ABC", "--size", "32", "XYZ", "--bundle-id", "--timeout"});
  EXPECT_EQ(options.positional, (std::vector<std::string>{"ABC", "XYZ"}));
  EXPECT_EQ(options.size, 32);
  EXPECT_EQ(options.bundleId, "--timeout");
  EXPECT_EQ(options.timeout, 3.0);
}

// Flags are matched by their exact spelling. Anything else, even "--" or a flag joined to its
// value by "=", is kept as a positional argument.
TEST(ParseOptions, UnknownFormsArePositional) {
  const Options options = parse({"--size=3", "-s", "--help", "--", "--Size"});
  EXPECT_EQ(options.positional,
            (std::vector<std::string>{"--size=3", "-s", "--help", "--", "--Size"}));
}

TEST(ParseOptions, EmptyBundleIdAndFlagLikeValuesAreTaken) {
  EXPECT_EQ(parse({"--bundle-id", ""}).bundleId, "");
  // "--size" is used up as the bundle ID, so it does not lack a value of its own and the size
  // stays at 64.
  EXPECT_EQ(parse({"--bundle-id", "--size"}).size, 64);
}

TEST(ParseOptions, LastValidOccurrenceWins) {
  EXPECT_EQ(parse({"--color", "ff0000", "--color", "00ff00"}).color, (Color{0, 1, 0, 1}));
  EXPECT_TRUE(rejected({"--color", "00ff00", "--color", "nope"}));
  // A later valid value does not make up for an earlier bad one, since each is checked as it is
  // read.
  EXPECT_TRUE(rejected({"--size", "0", "--size", "12"}));
}

struct TimeoutCase {
  const char* value;
  double seconds;  // NaN for "reads as NaN"
};

// Values are milliseconds and are stored as seconds: "500" gives 0.5. Hexadecimal is read too, so
// "0x10" and "0x1p4" are both 16 ms, or 0.016. Negative and infinite values pass the parser.
TEST(ParseOptions, TimeoutValuesAccepted) {
  const TimeoutCase cases[] = {
      {"500", 0.5},         {"1e3", 1.0},          {"0", 0.0},     {"-200", -0.2},
      {"1.5", 0.0015},      {"+250", 0.25},        {"0x10", 0.016}, {"0x1p4", 0.016},
      {".5", 0.0005},       {"5.", 0.005},
      {"inf", std::numeric_limits<double>::infinity()},
      {"-INFINITY", -std::numeric_limits<double>::infinity()},
      {"nan", std::nan("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const double timeout = parse({"--timeout", c.value}).timeout;
    // NaN is not equal to itself, so it needs a check of its own.
    if (std::isnan(c.seconds)) {
      EXPECT_TRUE(std::isnan(timeout));
    } else {
      EXPECT_DOUBLE_EQ(timeout, c.seconds);
    }
  }
}

// The number must fill the whole text. Leading white space is listed in all its forms because the
// C conversion functions skip it silently.
TEST(ParseOptions, TimeoutValuesRejected) {
  for (const char* value : {"", "500ms", "1,5", " 500", "500 ", "\t5", "\n5", "\v5", "\f5", "\r5", "abc",
                            "1e", "--", "0x", "5\v", "nanx"}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(rejected({"--timeout", value}));
  }
  // The literal is split so that the digit after "\0" is not read as part of the escape. The
  // length of 3 carries the zero byte along, and parsing must not stop at it.
  EXPECT_TRUE(rejected({"--timeout", std::string_view("5\0" "0", 3)}));
}

TEST(ParseOptions, TimeoutIgnoresTheProcessLocale) {
  // A locale with a decimal comma must not change how "1.5" reads; skipped where none exists.
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (german == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no de_DE locale here";
  // Switches the locale for this thread only.
  const locale_t previous = uselocale(german);
  const bool commaRejected = rejected({"--timeout", "1,5"});
  const double timeout = parse({"--timeout", "1.5"}).timeout;
  // The results are stored first, so the old locale is back before anything is checked. The new
  // one may be freed only when it is no longer in use.
  uselocale(previous);
  freelocale(german);
  EXPECT_TRUE(commaRejected);
  EXPECT_DOUBLE_EQ(timeout, 0.0015);
}

TEST(ParseOptions, SizeValues) {
  EXPECT_EQ(parse({"--size", "+12"}).size, 12);
  // A leading zero does not mean octal, which would give 10.
  EXPECT_EQ(parse({"--size", "012"}).size, 12);
  EXPECT_EQ(parse({"--size", "1"}).size, 1);
  // The largest 64-bit value is accepted; one more, in the list below, is refused instead of
  // wrapping or being cut down.
  EXPECT_EQ(parse({"--size", "9223372036854775807"}).size, std::numeric_limits<std::int64_t>::max());
  for (const char* value : {"0", "-3", "12.5", " 12", "12 ", "", "+", "-", "0x10", "1_000",
                            "9223372036854775808", "99999999999999999999", "-9223372036854775808"}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(rejected({"--size", value}));
  }
}

// The flag comes last, after two positional arguments, so there is nothing left for it to take.
TEST(ParseOptions, FlagWithoutValueIsRejected) {
  for (const char* flag : {"--bundle-id", "--timeout", "--size", "--color", "--background"}) {
    SCOPED_TRACE(flag);
    EXPECT_TRUE(rejected({"a", "b", flag}));
  }
}

// Takes the same colour texts as the other colour flag, including the optional "#" and either
// case.
TEST(ParseOptions, Background) {
  EXPECT_EQ(parse({"--background", "#1E90FF"}).background,
            (Color{0x1e / 255.0, 0x90 / 255.0, 1.0, 1.0}));
  EXPECT_TRUE(rejected({"--background", "blue"}));
}

}  // namespace
}  // namespace quillow
