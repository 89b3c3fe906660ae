/*
 * Validates a JSON value by walking it and its schema together and collecting a message for each
 * mismatch. schemaViolations first has checkKeywords go through the whole schema, so an
 * unsupported keyword is refused even where the document would never reach it. Then check recurses
 * through members and items, extending the JSON Pointer as it descends and appending to one shared
 * list.
 */
#include "support/json_schema.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quillow::testing {
namespace {

using Json = nlohmann::json;

// Holds the annotations too: they are accepted here, but check never looks at them. A keyword
// added here also needs handling in check, or it would be silently ignored.
const std::set<std::string> kKeywords = {"type",    "required", "properties", "additionalProperties",
                                         "items",   "minLength", "minimum",   "enum",
                                         "oneOf",   "$schema",   "title",     "description",
                                         "examples"};

bool hasType(const Json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  if (type == "integer") {
    // A float with a whole value counts as an integer: 3.0 passes and 3.5 does not.
    return value.is_number_integer() || (value.is_number_float() && std::floor(value.get<double>()) == value.get<double>());
  }
  throw std::invalid_argument("unknown type \"" + type + "\"");
}

// Unicode code points: every byte that does not continue a UTF-8 sequence starts one.
std::size_t codePoints(const std::string& text) {
  std::size_t count = 0;
  // "é" is the bytes C3 A9: C3 masks to C0 and is counted, A9 masks to 80 and is not, which gives
  // 1.
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

// Escapes a key for use in a JSON Pointer, so "a/b~c" becomes "a~1b~0c". Going character by
// character keeps the tildes it adds from being escaped again.
std::string pointerEscaped(const std::string& key) {
  std::string escaped;
  for (char c : key) {
    if (c == '~') escaped += "~0";
    else if (c == '/') escaped += "~1";
    else escaped += c;
  }
  return escaped;
}

// Refuses a schema, or any schema inside it, that uses a keyword this checker does not apply.
void checkKeywords(const Json& schema) {
  if (!schema.is_object()) throw std::invalid_argument("a schema must be an object");
  for (const auto& [keyword, argument] : schema.items()) {
    if (!kKeywords.contains(keyword)) throw std::invalid_argument("unsupported keyword \"" + keyword + "\"");
  }
  // check reads this keyword as a Boolean, so the schema form is turned away before it gets there.
  if (schema.contains("additionalProperties") && !schema["additionalProperties"].is_boolean()) {
    throw std::invalid_argument("additionalProperties must be true or false");
  }
  // Absent keywords read as empty containers, so a schema without nested ones ends the recursion.
  const Json properties = schema.value("properties", Json::object());
  for (const auto& [key, member] : properties.items()) checkKeywords(member);
  if (schema.contains("items")) checkKeywords(schema["items"]);
  for (const Json& alternative : schema.value("oneOf", Json::array())) checkKeywords(alternative);
}

// Appends to `violations` and carries on after most mismatches, so one run can report several.
// Keywords that do not suit the value's kind are passed over, as minLength is for a number.
void check(const Json& schema, const Json& value, const std::string& pointer, std::vector<std::string>& violations) {
  const std::string where = pointer.empty() ? "(root)" : pointer;

  if (schema.contains("type")) {
    const Json& type = schema["type"];
    bool matches = false;
    if (type.is_string()) {
      matches = hasType(value, type.get<std::string>());
    } else {
      // With a list of types, one match is enough.
      for (const Json& one : type) matches = matches || hasType(value, one.get<std::string>());
    }
    if (!matches) {
      violations.push_back(where + ": " + value.dump() + " is not of type " + type.dump());
      return;  // the other keywords would only repeat the mismatch
    }
  }
  if (schema.contains("enum")) {
    const Json& allowed = schema["enum"];
    // JSON numbers compare by value, so 1.0 is found in [1].
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
      violations.push_back(where + ": " + value.dump() + " is not one of " + allowed.dump());
    }
  }
  if (schema.contains("minimum") && value.is_number() && value.get<double>() < schema["minimum"].get<double>()) {
    violations.push_back(where + ": " + value.dump() + " is less than " + schema["minimum"].dump());
  }
  if (schema.contains("oneOf")) {
    std::size_t passed = 0;
    for (const Json& alternative : schema["oneOf"]) {
      // Messages from an alternative are thrown away; only whether there were none counts. The
      // value 3 against the alternatives "integer" and "number" passes both, so `passed` is 2 and
      // that is a violation.
      std::vector<std::string> ignored;
      check(alternative, value, pointer, ignored);
      passed += ignored.empty();
    }
    if (passed != 1) {
      violations.push_back(where + ": matches " + std::to_string(passed) + " of the oneOf alternatives, not one");
    }
  }
  if (schema.contains("minLength") && value.is_string() &&
      codePoints(value.get<std::string>()) < schema["minLength"].get<std::size_t>()) {
    violations.push_back(where + ": " + value.dump() + " is shorter than " + schema["minLength"].dump());
  }
  if (value.is_object()) {
    for (const Json& key : schema.value("required", Json::array())) {
      if (!value.contains(key.get<std::string>())) violations.push_back(where + ": lacks " + key.dump());
    }
    const Json properties = schema.value("properties", Json::object());
    for (const auto& [key, member] : value.items()) {
      // Key "a/b" under "/x" gives "/x/a~1b", so the slash in the key is not taken for a level.
      const std::string memberPointer = pointer + "/" + pointerEscaped(key);
      if (properties.contains(key)) {
        check(properties[key], member, memberPointer, violations);
      } else if (!schema.value("additionalProperties", true)) {
        violations.push_back(memberPointer + ": is not allowed");
      }
    }
  }
  if (value.is_array() && schema.contains("items")) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      check(schema["items"], value[i], pointer + "/" + std::to_string(i), violations);
    }
  }
}

}  // namespace

std::vector<std::string> schemaViolations(const Json& schema, const Json& document) {
  checkKeywords(schema);
  std::vector<std::string> violations;
  check(schema, document, "", violations);
  return violations;
}

Json loadSchema(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Streaming an empty buffer sets the fail bit, so an empty file is reported as unreadable too.
  if (!in || !(text << in.rdbuf())) throw std::runtime_error("cannot read " + path);
  return Json::parse(text.str());
}

}  // namespace quillow::testing
