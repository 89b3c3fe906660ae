// The identifier syntax, the text rules and percent decoding, on arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"

#include "browser/safari/identifier.h"
#include "browser/text.h"

using namespace quillow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Whole characters cover the text exactly, in order, and none is empty.
  std::string joined;
  for (const std::string_view character : text::characters(text)) {
    check(!character.empty(), "characters are not empty");
    joined += character;
  }
  check(joined == text, "characters cover the text");

  check(text::equal(text, text), "equality is reflexive");
  check(text::hasPrefix(text, text) && text::hasSuffix(text, text), "a text starts and ends with itself");
  check(text::hasPrefix(text, "") && text::hasSuffix(text, ""), "every text starts with nothing");

  // The name and every key and value are pieces of the identifier; keys and values are not
  // empty and keys are unique.
  const SplitIdentifier split = splitIdentifier(text);
  check(text.find(split.name) != std::string::npos, "the name is part of the identifier");
  const auto& pairs = split.query.pairs();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    check(!pairs[i].first.empty() && !pairs[i].second.empty(), "pairs have a key and a value");
    check(text.find(pairs[i].first) != std::string::npos && text.find(pairs[i].second) != std::string::npos,
          "keys and values are parts of the identifier");
    check(split.query.find(pairs[i].first) == &pairs[i].second, "each key finds its own value");
    for (std::size_t j = i + 1; j < pairs.size(); ++j) check(!text::equal(pairs[i].first, pairs[j].first), "keys are unique");
  }
  if (split.query.empty() == false) check(!split.name.empty(), "a query needs a name");

  // Decoding gives valid UTF-8, and encoding every byte again decodes to the same bytes.
  if (const auto decoded = percentDecode(text)) {
    check(text::isValidUtf8(*decoded), "decoded text is UTF-8");
    std::string encoded;
    for (unsigned char byte : *decoded) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      encoded += escape;
    }
    check(percentDecode(encoded) == decoded, "decoding round-trips");
  }
  return 0;
}
