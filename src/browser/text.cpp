#include "browser/text.h"

#include <utf8proc.h>

#include <algorithm>

namespace quillow::text {
namespace {

// Invalid bytes become values above Unicode's range, so they compare equal only to themselves.
constexpr char32_t kInvalidByteBase = 0x110000;

bool isInvalidByte(char32_t unit) { return unit >= kInvalidByteBase; }

// Calls `visit(unit, offset, length)` for each code point or invalid byte of `text`.
template <class Visit>
void decode(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(
        bytes + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
    if (length > 0 && codePoint >= 0) {
      visit(static_cast<char32_t>(codePoint), offset, static_cast<std::size_t>(length));
      offset += static_cast<std::size_t>(length);
    } else {
      visit(kInvalidByteBase + bytes[offset], offset, std::size_t{1});
      ++offset;
    }
  }
}

// Calls `atBoundary(index)` for every index of `units` where a whole character starts, and for
// units.size(); index 0 is always a boundary.
template <class AtBoundary>
void forEachBoundary(const std::u32string& units, AtBoundary atBoundary) {
  utf8proc_int32_t state = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    bool boundary = true;
    if (i > 0 && !isInvalidByte(units[i - 1]) && !isInvalidByte(units[i])) {
      boundary = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(units[i - 1]),
                                                  static_cast<utf8proc_int32_t>(units[i]), &state);
    } else {
      state = 0;
    }
    if (boundary) atBoundary(i);
  }
  atBoundary(units.size());
}

bool isBoundary(const std::u32string& units, std::size_t index) {
  bool found = false;
  forEachBoundary(units, [&](std::size_t boundary) { found = found || boundary == index; });
  return found;
}

// Appends the canonical decomposition (NFD) of a run of valid UTF-8.
void appendDecomposed(std::string_view valid, std::u32string& out) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(valid.data());
  const auto length = static_cast<utf8proc_ssize_t>(valid.size());
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STABLE);
  // Canonical decomposition expands a code point to at most four, so this rarely grows.
  std::vector<utf8proc_int32_t> buffer(valid.size() * 4 + 4);
  for (;;) {
    const utf8proc_ssize_t count = utf8proc_decompose(
        bytes, length, buffer.data(), static_cast<utf8proc_ssize_t>(buffer.size()), options);
    if (count < 0) return;  // cannot happen for valid UTF-8
    if (static_cast<std::size_t>(count) <= buffer.size()) {
      for (utf8proc_ssize_t i = 0; i < count; ++i) out.push_back(static_cast<char32_t>(buffer[i]));
      return;
    }
    buffer.resize(static_cast<std::size_t>(count));
  }
}

// The canonical decomposition of `text`, with invalid bytes kept as units of their own.
std::u32string canonical(std::string_view text) {
  std::u32string units;
  units.reserve(text.size());
  std::size_t runStart = 0;
  std::size_t runEnd = 0;
  const auto flushRun = [&] {
    if (runEnd > runStart) appendDecomposed(text.substr(runStart, runEnd - runStart), units);
  };
  decode(text, [&](char32_t unit, std::size_t offset, std::size_t length) {
    if (isInvalidByte(unit)) {
      flushRun();
      units.push_back(unit);
      runStart = runEnd = offset + length;
    } else {
      runEnd = offset + length;
    }
  });
  flushRun();
  return units;
}

}  // namespace

std::vector<std::string_view> characters(std::string_view text) {
  // Identifiers and UUIDs are plain ASCII, where every byte is a character but for CR LF; this
  // spares the Unicode tables for every window of a listing.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::vector<std::string_view> result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool crLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      result.push_back(text.substr(i, crLf ? 2 : 1));
      if (crLf) ++i;
    }
    return result;
  }
  std::u32string units;
  std::vector<std::size_t> offsets;  // byte offset of each unit, then the end
  decode(text, [&](char32_t unit, std::size_t offset, std::size_t) {
    units.push_back(unit);
    offsets.push_back(offset);
  });
  offsets.push_back(text.size());

  std::vector<std::string_view> result;
  std::size_t start = 0;
  forEachBoundary(units, [&](std::size_t boundary) {
    if (boundary == 0) return;
    result.push_back(text.substr(offsets[start], offsets[boundary] - offsets[start]));
    start = boundary;
  });
  return result;
}

bool equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return canonical(a) == canonical(b);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  const std::u32string whole = canonical(text);
  const std::u32string start = canonical(prefix);
  if (start.size() > whole.size() || whole.compare(0, start.size(), start) != 0) return false;
  return isBoundary(whole, start.size());
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  const std::u32string whole = canonical(text);
  const std::u32string end = canonical(suffix);
  if (end.size() > whole.size()) return false;
  const std::size_t from = whole.size() - end.size();
  if (whole.compare(from, end.size(), end) != 0) return false;
  return isBoundary(whole, from);
}

bool isValidUtf8(std::string_view text) {
  bool valid = true;
  decode(text, [&](char32_t unit, std::size_t, std::size_t) { valid = valid && !isInvalidByte(unit); });
  return valid;
}

}  // namespace quillow::text
