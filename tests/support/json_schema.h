#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillow::testing {

// Checks a JSON document against a JSON Schema written with the keywords that quillow's result
// schemas use: type, required, properties, additionalProperties (a Boolean), items, minLength,
// minimum, enum and oneOf; $schema, title, description and examples are annotations. A schema with any other
// keyword is refused (std::invalid_argument) rather than half-checked.
// Returns one message per violation, each starting with the JSON Pointer of the offending
// value; empty when the document conforms.
std::vector<std::string> schemaViolations(const nlohmann::json& schema, const nlohmann::json& document);

// Reads and parses a schema file; throws std::runtime_error when that fails.
nlohmann::json loadSchema(const std::string& path);

}  // namespace quillow::testing
