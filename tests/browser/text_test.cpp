/*
 * Checks the text functions that work on whole user-perceived characters: splitting, equality
 * under canonical equivalence, prefix and suffix tests, and UTF-8 validation. Two tests read the
 * Unicode data files installed on the system, turn their code points into UTF-8 with the local
 * helpers, and skip when the data is absent. The others use short literals for the edges,
 * including bytes that are not valid UTF-8.
 */
#include "browser/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace quillow {
namespace {

// Encodes by range into one to four bytes: the lead byte takes the top bits and each following
// byte six more. U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. The input is not
// validated, so callers must pass real code points.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Hexadecimal code points separated by spaces, as Unicode's test files write them.
std::string fromHex(const std::string& field) {
  std::istringstream in(field);
  std::string result;
  std::string hex;
  while (in >> hex) result += utf8(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
  return result;
}

TEST(Text, CharactersFollowUnicodeGraphemeBreakTests) {
  std::ifstream file("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  if (!file) GTEST_SKIP() << "unicode-data is not installed";
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    // Cuts off the trailing comment. Without a "#", find returns npos and substr keeps the whole
    // line.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // "÷ 0020 × 0308 ÷ 0020 ÷": ÷ marks a break, × no break.
    std::vector<std::string> expected;
    std::string text;
    std::string current;
    std::istringstream in(line);
    std::string token;
    while (in >> token) {
      if (token == "\xC3\xB7") {  // ÷
        // The break that opens a line finds nothing collected and adds nothing; the one that
        // closes it adds the last character. The sample line thus yields two: a space with U+0308,
        // and a space.
        if (!current.empty()) expected.push_back(current);
        current.clear();
      } else if (token != "\xC3\x97") {  // not ×
        const std::string character = fromHex(token);
        current += character;
        text += character;
      }
    }
    SCOPED_TRACE(line);
    const auto actual = text::characters(text);
    // Copies the pieces into strings so that they can be compared with the expected ones.
    ASSERT_EQ(std::vector<std::string>(actual.begin(), actual.end()), expected);
    ++checked;
  }
  // Guards against a file that opens but yields next to no cases, which would otherwise pass.
  EXPECT_GT(checked, 500);
}

TEST(Text, EqualFollowsUnicodeNormalizationTests) {
  FILE* pipe = popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2 2>/dev/null", "r");
  if (pipe == nullptr) GTEST_SKIP() << "bzcat is not available";
  std::string line;
  int checked = 0;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line = buffer;
    // Skips comments and the "@" lines that head each part of the file.
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    // c1;c2;c3;c4;c5: c1, c2 and c3 are canonically equivalent; c4 and c5 likewise.
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (fields.size() < 5 && std::getline(in, field, ';')) fields.push_back(fromHex(field));
    // A line with fewer than five fields holds no complete case.
    if (fields.size() < 5) continue;
    SCOPED_TRACE(line);
    ASSERT_TRUE(text::equal(fields[0], fields[1]));
    ASSERT_TRUE(text::equal(fields[0], fields[2]));
    ASSERT_TRUE(text::equal(fields[3], fields[4]));
    // Compatibility forms are not canonical ones.
    if (fields[2] != fields[4]) {
      // c3 and c5 are both fully decomposed, so canonically equal texts would have the same bytes
      // here. Different bytes therefore have to compare as unequal.
      ASSERT_FALSE(text::equal(fields[2], fields[4]));
    }
    ++checked;
  }
  pclose(pipe);
  // popen starts a shell, so it succeeds even when bzcat or the data file is missing. That shows
  // up only as output without a single case.
  if (checked == 0) GTEST_SKIP() << "NormalizationTest.txt is not installed";
  EXPECT_GT(checked, 10000);
}

TEST(Text, PrefixAndSuffixOnWholeCharacters) {
  EXPECT_TRUE(text::hasPrefix("NewWorkWindow", "New"));
  EXPECT_TRUE(text::hasSuffix("NewWorkWindow", "Window"));
  // The empty text is a prefix of anything.
  EXPECT_TRUE(text::hasPrefix("anything", ""));
  EXPECT_FALSE(text::hasPrefix("Ne", "New"));
  EXPECT_FALSE(text::hasPrefix("newWindow", "New"));
  EXPECT_FALSE(text::hasSuffix("NewWindows", "Window"));
  // A combining mark on the third letter makes it another character.
  EXPECT_FALSE(text::hasPrefix("New\u0301Window", "New"));
  EXPECT_FALSE(text::hasSuffix("NewWindow\u0301", "Window"));
  // Canonically equivalent spellings match.
  EXPECT_TRUE(text::hasPrefix("caf\u00e9 au lait", "cafe\u0301"));
  EXPECT_TRUE(text::hasSuffix("un cafe\u0301", "caf\u00e9"));
  // The bytes do end in the mark, but it belongs to the character that begins with "e", so it is
  // no suffix of its own.
  EXPECT_FALSE(text::hasSuffix("e\u0301", "\u0301"));
}

TEST(Text, InvalidBytesAreCharactersThatEqualOnlyThemselves) {
  // The mark does not join the invalid byte before it, and both stand alone.
  EXPECT_EQ(text::characters("a\xff\u0301"), (std::vector<std::string_view>{"a", "\xff", "\u0301"}));
  // A sequence cut short falls apart into single bytes instead of forming one character.
  EXPECT_EQ(text::characters("\xe2\x82"), (std::vector<std::string_view>{"\xe2", "\x82"}));
  EXPECT_TRUE(text::equal("\xff", "\xff"));
  EXPECT_FALSE(text::equal("\xc3", "\xc3\xa9"));
  // The length is given because a plain "\0" literal would be taken as an empty string.
  EXPECT_FALSE(text::equal("\xc0\x80", std::string_view("\0", 1)));  // overlong form
  // Replacing invalid input with one common substitute before comparing would make these two
  // equal.
  EXPECT_FALSE(text::equal("\xed\xa0\x80", "\xed\xa0\x81"));          // encoded surrogates
  EXPECT_TRUE(text::hasPrefix("\xffNew", "\xff"));
  EXPECT_FALSE(text::isValidUtf8("\xed\xa0\x80"));
  EXPECT_TRUE(text::isValidUtf8("été"));
}

}  // namespace
}  // namespace quillow
