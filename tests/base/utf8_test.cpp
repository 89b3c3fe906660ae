/*
 * Feeds byte strings and UTF-16 strings through the utf8 functions and compares the results with
 * tables. Each row of bytes serves three checks: what repaired gives, that isValid holds exactly
 * when repair changes nothing, and that repaired text is itself valid.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quillow {
namespace {

// A std::string, so that the tables can join it with literals by `+`.
const std::string R(utf8::kReplacement);

// Each ill-formed sequence becomes one U+FFFD per maximal subpart, the rest stays as it was.
TEST(Utf8, RepairsEachMaximalSubpart) {
  // E2 82 before "A" is the start of a good sequence cut short, so it gives one replacement. In E0
  // 80 80 the first 80 cannot follow E0, so each byte stands alone and gives three. A literal is
  // split, as in "\x82" "A", where the hex escape would otherwise swallow the letter.
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "SafariWindow?UUID=A", "SafariWindow?UUID=A"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a stray continuation byte", "A\x80" "B", "A" + R + "B"},
      {"a byte that begins nothing", "A\xFF", "A" + R},
      {"C0 and C1 leads, overlong", "\xC0\xAF\xC1\xBF", R + R + R + R},
      {"a cut two-byte sequence at the end", "A\xC3", "A" + R},
      {"a cut three-byte sequence", "\xE2\x82" "A", R + "A"},
      {"a cut four-byte sequence", "\xF0\x9F\x98" "A", R + "A"},
      {"an overlong three-byte form", "\xE0\x80\x80", R + R + R},
      {"a surrogate", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"a lead cut by another lead", "\xE2\xC3\xA9", R + "\xC3\xA9"},
      {"the largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"NUL stays", std::string("A\0B", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8::repaired(c.in), c.out);
    EXPECT_EQ(utf8::isValid(c.in), c.in == c.out);
    EXPECT_TRUE(utf8::isValid(utf8::repaired(c.in)));
  }
}

TEST(Utf8, Utf16WithUnpairedSurrogatesRepaired) {
  const struct {
    const char* what;
    std::u16string in;
    std::string out;
  } cases[] = {
      {"empty", u"", ""},
      {"ASCII and two and three bytes", u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
      {"a pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a lone high surrogate", std::u16string{u'a', char16_t(0xD800)}, "a" + R},
      {"a lone low surrogate", std::u16string{char16_t(0xDC00), u'b'}, R + "b"},
      {"a high one before another high one", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       R + "\xF0\x9F\x98\x80"},
      {"the largest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8::fromUtf16(c.in), c.out);
  }
}

}  // namespace
}  // namespace quillow
