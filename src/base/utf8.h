#pragma once

#include <string>
#include <string_view>

// Text that comes from another program is repaired into valid UTF-8 before anything compares
// it or writes it as JSON, the same way on every platform.
namespace quillow::utf8 {

// The replacement character U+FFFD, in UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// `text` with each ill-formed sequence replaced by U+FFFD, one per maximal subpart (as Unicode
// recommends, and as browsers decode): a lead byte with the continuation bytes that may follow
// it, cut short, or a byte that can begin nothing. Valid text comes back unchanged.
std::string repaired(std::string_view text);

// True when `text` is valid UTF-8: `repaired` would give it back unchanged.
bool isValid(std::string_view text);

// `text`, UTF-16 code units, as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view text);

}  // namespace quillow::utf8
