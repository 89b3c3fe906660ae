/*
 * Checks two parsers with tables. splitIdentifier cuts `name?key=value&...` into a name and
 * ordered pairs; percentDecode gives the decoded text, or nothing when any part is bad. Splitting
 * does not decode, so `%74rue` stays as written and decoding is a separate call.
 */
#include "browser/safari/identifier.h"

#include <gtest/gtest.h>

#include <map>

namespace quillow {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(SplitIdentifier, Table) {
  const struct {
    std::string identifier;
    std::string name;
    Pairs query;
  } cases[] = {
      {"", "", {}},
      {"SafariWindow", "SafariWindow", {}},
      {"SafariWindow?", "SafariWindow", {}},
      {"SafariWindow?UUID=AB-12", "SafariWindow", {{"UUID", "AB-12"}}},
      {"?SafariWindow", "SafariWindow", {}},
      {"??a=b", "a=b", {}},
      {"???", "", {}},
      {"?name?a=b", "name", {{"a", "b"}}},
      {"name??a=b", "name", {{"?a", "b"}}},
      {"n?a=b?c=d", "n", {{"a", "b?c=d"}}},
      {"n?a=1&&b=2&", "n", {{"a", "1"}, {"b", "2"}}},
      {"n?&&", "n", {}},
      {"n?noequals&k=v", "n", {{"k", "v"}}},
      {"n?k=&x=1", "n", {{"x", "1"}}},
      {"n?=abc&x=1", "n", {{"x", "1"}}},
      {"n?=k=v", "n", {{"k", "v"}}},
      {"n?==k=v", "n", {{"k", "v"}}},
      {"n?k=a=b", "n", {{"k", "a=b"}}},
      {"n?k=1&k=2", "n", {{"k", "2"}}},
      {"n?k=%74rue", "n", {{"k", "%74rue"}}},
      {"n?k= v ", "n", {{"k", " v "}}},
      // A separator followed by a combining mark is another character, not a separator.
      {"n?\u0301k=v", "n?\u0301k=v", {}},
      {"n\u0301?k=v", "n\u0301", {{"k", "v"}}},
      {"a?\u0301b", "a?\u0301b", {}},
      {"n?k=\u0301v", "n", {}},
      {"n?k=v&\u0301x=1", "n", {{"k", "v&\u0301x=1"}}},
      // Invalid bytes are characters of their own and never crash the cut.
      {"\xff?\xfe=\x80", "\xff", {{"\xfe", "\x80"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    const auto split = splitIdentifier(c.identifier);
    EXPECT_EQ(split.name, c.name);
    EXPECT_EQ(split.query.pairs(), c.query);
  }
}

TEST(SplitIdentifier, KeysCompareByCanonicalEquivalence) {
  // "é" precomposed and decomposed are one key; the later value wins.
  const auto split = splitIdentifier("n?caf\u00e9=1&cafe\u0301=2");
  ASSERT_EQ(split.query.pairs().size(), 1u);
  ASSERT_NE(split.query.find("cafe\u0301"), nullptr);
  EXPECT_EQ(*split.query.find("caf\u00e9"), "2");
  EXPECT_EQ(split.query.find("uuid"), nullptr);
  // Canonical equivalence does not fold case: "uuid" and "UUID" are two keys, and an absent key
  // gives null.
  EXPECT_EQ(splitIdentifier("SafariWindow?uuid=x").query.find("UUID"), nullptr);
}

TEST(PercentDecode, Table) {
  const struct {
    const char* text;
    // Empty where the whole text is refused: a `%` without two hex digits, as in "100%", or bytes
    // that are not UTF-8, as in "%C3". A `+` stays a plus. "%00" is accepted, and its expected
    // value needs an explicit length because a plain literal would end at the NUL.
    std::optional<std::string> decoded;
  } cases[] = {
      {"", ""},
      {"Work%20Stuff", "Work Stuff"},
      {"a+b", "a+b"},
      {"%C3%A9t%C3%A9", "été"},
      {"%c3%a9", "é"},
      {"%2F%3f%EF%BC%8F", "/?／"},
      {"%F0%9F%98%80", "\U0001F600"},
      {"100%", std::nullopt},
      {"%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%%41", std::nullopt},
      {"%FF", std::nullopt},
      {"%C3", std::nullopt},
      {"%00", std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentDecode(c.text), c.decoded);
  }
}

}  // namespace
}  // namespace quillow
