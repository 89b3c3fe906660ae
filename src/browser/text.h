#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text rules shared by everything that compares or cuts the browser's texts: cutting works
// on whole characters (extended grapheme clusters) and comparing treats canonically equivalent
// text as equal; beyond that, comparisons are exact and case-sensitive. A byte that is not part
// of valid UTF-8 is a character of its own that equals only itself.
namespace quillow::text {

// The whole characters of `text`, in order, as slices of it.
std::vector<std::string_view> characters(std::string_view text);

// True when the two texts are canonically equivalent.
bool equal(std::string_view a, std::string_view b);

// True when the first whole characters of `text` are canonically equivalent to `prefix`.
bool hasPrefix(std::string_view text, std::string_view prefix);

// True when the last whole characters of `text` are canonically equivalent to `suffix`.
bool hasSuffix(std::string_view text, std::string_view suffix);

// True when `text` is valid UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace quillow::text
