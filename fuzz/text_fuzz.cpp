// The identifier syntax, the text rules, percent decoding and the repair of text that is not
// UTF-8, on arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"

#include "base/utf8.h"
#include "browser/safari/identifier.h"
#include "browser/text.h"

using namespace quillow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Repair gives valid UTF-8, changes valid text not at all, and is done once for all; the
  // core's check of UTF-8 and the text rules' agree.
  const std::string repaired = utf8::repaired(text);
  check(utf8::isValid(repaired), "repaired text is UTF-8");
  check(utf8::isValid(text) == (repaired == text), "only what is not UTF-8 is repaired");
  check(utf8::repaired(repaired) == repaired, "repairing twice changes nothing");
  check(utf8::isValid(text) == text::isValidUtf8(text), "both checks of UTF-8 agree");
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  check(utf8::isValid(utf8::fromUtf16(units)), "UTF-16 becomes UTF-8 whatever its surrogates");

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
