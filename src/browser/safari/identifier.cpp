/*
 * Cuts identifiers of the form "name?key=value&key=value" into a name and a query, and decodes
 * percent escapes as a separate step. splitIdentifier cuts from the outside in: first at "?", then
 * the rest at "&", then each pair at "=". The pieces are views into the caller's text until they
 * are copied into the result, which therefore does not depend on that text afterwards.
 */
#include "browser/safari/identifier.h"

#include "browser/text.h"

namespace quillow {
namespace {

// Cuts `text` once at `separator`, dropping empty pieces: separators that close an empty piece
// are skipped, the first one after a non-empty piece makes the cut, and an empty rest is no
// piece. Gives zero, one or two pieces.
std::vector<std::string_view> cutOnce(std::string_view text, std::string_view separator) {
  std::size_t pieceStart = 0;
  std::size_t offset = 0;
  for (std::string_view character : text::characters(text)) {
    const std::size_t next = offset + character.size();
    if (character == separator) {
      if (offset == pieceStart) {
        pieceStart = next;
      } else {
        std::vector<std::string_view> pieces{text.substr(pieceStart, offset - pieceStart)};
        // A separator at the very end leaves no second piece: "a?" gives just "a".
        if (next < text.size()) pieces.push_back(text.substr(next));
        return pieces;
      }
    }
    offset = next;
  }
  if (pieceStart < text.size()) return {text.substr(pieceStart)};
  return {};
}

// Cuts `text` at every `separator`, dropping empty pieces.
std::vector<std::string_view> cutAll(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t pieceStart = 0;
  std::size_t offset = 0;
  for (std::string_view character : text::characters(text)) {
    if (character == separator) {
      if (offset > pieceStart) pieces.push_back(text.substr(pieceStart, offset - pieceStart));
      pieceStart = offset + character.size();
    }
    offset += character.size();
  }
  if (pieceStart < text.size()) pieces.push_back(text.substr(pieceStart));
  return pieces;
}

// The digit's value from 0 to 15, or -1 for any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void Query::set(std::string key, std::string value) {
  for (auto& pair : pairs_) {
    if (text::equal(pair.first, key)) {
      // The pair keeps its place in the order but takes the new spelling of the key along with the
      // value.
      pair = {std::move(key), std::move(value)};
      return;
    }
  }
  pairs_.emplace_back(std::move(key), std::move(value));
}

const std::string* Query::find(std::string_view key) const {
  for (const auto& pair : pairs_) {
    if (text::equal(pair.first, key)) return &pair.second;
  }
  return nullptr;
}

SplitIdentifier splitIdentifier(std::string_view identifier) {
  SplitIdentifier result;
  const auto pieces = cutOnce(identifier, "?");
  if (pieces.empty()) return result;
  result.name = pieces[0];
  if (pieces.size() < 2) return result;
  for (std::string_view pair : cutAll(pieces[1], "&")) {
    const auto keyValue = cutOnce(pair, "=");
    // "a=b=c" stores "b=c" under "a", while "a=" and "a" give one piece and are dropped.
    if (keyValue.size() == 2) result.query.set(std::string(keyValue[0]), std::string(keyValue[1]));
  }
  return result;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it before
    // anything is read past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked on the finished bytes, because one character may span several escapes: "%C3" alone is
  // invalid, but "%C3%A9" is one character.
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace quillow
