/*
 * Checks the reading of hexadecimal colours and of the 32-bit hexadecimal numbers.
 */
#include "cli/color.h"

#include <gtest/gtest.h>

#include "cli/numbers.h"

namespace quillow {
namespace {

// After an optional "#" exactly six characters must follow, and a sign counts as one of them:
// "+0ff00" is 0x0ff00, pure green. Each pair is divided by 255, so 80 becomes 128 / 255.
TEST(ParseHexColor, AcceptedTexts) {
  const struct {
    const char* text;
    Color color;
  } cases[] = {
      {"FF8000", {1.0, 128 / 255.0, 0.0, 1.0}},
      {"#ff8000", {1.0, 128 / 255.0, 0.0, 1.0}},
      {"#Ff8000", {1.0, 128 / 255.0, 0.0, 1.0}},
      {"000000", {0, 0, 0, 1}},
      {"ffffff", {1, 1, 1, 1}},
      {"+0ff00", {0.0, 1.0, 0.0, 1.0}},
      {"-00000", {0, 0, 0, 1}},
      {"#+0000f", {0.0, 0.0, 15 / 255.0, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseHexColor(c.text), c.color);
  }
}

// "0xff80" has the right length but no prefix is allowed, and "-00001" is negative.
TEST(ParseHexColor, RejectedTexts) {
  for (const char* text : {"", "#", "fff", "#fff", "ff800080", "##ff8000", "0xff8000", "0xff80",
                           "-00001", "-fffff", "ff80 0", " ff800", "gg0000", "ff800", "+-0000",
                           "++0000", "ｆｆ8000", "#ff80000"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseHexColor(text).has_value());
  }
}

TEST(ParseHex32, RangeAndSigns) {
  EXPECT_EQ(parseHex32("ffffffff"), 0xffffffffu);
  // Leading zeros do not matter; the value limits the range, not the number of digits.
  EXPECT_EQ(parseHex32("000000000ffffffff"), 0xffffffffu);
  EXPECT_FALSE(parseHex32("100000000").has_value());
  EXPECT_EQ(parseHex32("-0"), 0u);
  EXPECT_FALSE(parseHex32("-1").has_value());
}

}  // namespace
}  // namespace quillow
