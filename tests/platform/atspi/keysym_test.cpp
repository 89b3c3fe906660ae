// Characters as the keysyms the remote-desktop portal takes: a layout-independent name for each
// character, and none for what no key types.
#include "platform/atspi/keysym.h"

#include <gtest/gtest.h>

namespace quillow::atspi {
namespace {

TEST(KeysymFor, LatinOneByItselfEveryOtherCharacterByItsUnicodeKeysym) {
  const struct {
    char32_t character;
    std::optional<std::uint32_t> keysym;
  } cases[] = {
      {U' ', 0x20},        {U'a', 0x61},           {U':', 0x3a},          {U'~', 0x7e},
      {U'\u00a0', 0xa0},   {U'\u00fc', 0xfc},      {U'\u00ff', 0xff},     // Latin-1: its own number
      {U'\u0100', 0x1000100}, {U'\u20ac', 0x10020ac}, {U'\u4e2d', 0x1004e2d},
      {U'\U0001f600', 0x101f600}, {U'\U0010fffd', 0x110fffd},
      // What no key types: control characters, DEL, C1, the line and paragraph separators,
      // noncharacters, surrogates, and beyond Unicode.
      {U'\0', std::nullopt},   {U'\t', std::nullopt},   {U'\n', std::nullopt}, {U'\x1f', std::nullopt},
      {U'\x7f', std::nullopt}, {U'\x80', std::nullopt}, {U'\x9f', std::nullopt},
      {U'\u2028', std::nullopt}, {U'\u2029', std::nullopt}, {U'\ufdd0', std::nullopt},
      {U'\ufffe', std::nullopt}, {U'\uffff', std::nullopt}, {U'\U0001fffe', std::nullopt},
      {char32_t{0xd800}, std::nullopt}, {char32_t{0x110000}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keysymFor(c.character), c.keysym) << std::hex << static_cast<std::uint32_t>(c.character);
  }
}

}  // namespace
}  // namespace quillow::atspi
