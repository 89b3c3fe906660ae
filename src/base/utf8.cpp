#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace quillow::utf8 {
namespace {

// The length of the well-formed sequence at `offset`, or 0; `subpart` is then the length of
// its maximal subpart, at least 1. The byte ranges are Unicode's table of well-formed UTF-8.
std::size_t sequenceAt(std::string_view text, std::size_t offset, std::size_t& subpart) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[offset + i]); };
  const std::uint8_t lead = byte(0);
  subpart = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // the range of the second byte; later ones are 80..BF
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF: begins nothing
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (offset + i >= text.size()) return 0;
    const std::uint8_t next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    subpart = i + 1;
  }
  return length;
}

void appendCodePoint(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string repaired(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    // Runs of ASCII, the usual case for identifiers, are copied without a look at each byte's kind.
    std::size_t ascii = offset;
    while (ascii < text.size() && static_cast<std::uint8_t>(text[ascii]) < 0x80) ++ascii;
    out.append(text.substr(offset, ascii - offset));
    offset = ascii;
    if (offset == text.size()) break;
    std::size_t subpart = 1;
    if (const std::size_t length = sequenceAt(text, offset, subpart)) {
      out.append(text.substr(offset, length));
      offset += length;
    } else {
      out.append(kReplacement);
      offset += subpart;
    }
  }
  return out;
}

bool isValid(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    std::size_t subpart = 1;
    const std::size_t length = sequenceAt(text, offset, subpart);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendCodePoint(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
    } else if (high || low) {
      out.append(kReplacement);
    } else {
      appendCodePoint(unit, out);
    }
  }
  return out;
}

}  // namespace quillow::utf8
