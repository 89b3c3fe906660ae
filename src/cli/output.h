#pragma once

#include <nlohmann/json.hpp>

namespace quillow {

// A result tree: objects, arrays, texts and Booleans. Members keep their insertion order.
using Json = nlohmann::ordered_json;

// Writes `value` as compact JSON (UTF-8 as is, "/" unescaped) to the descriptor, then one
// newline, each straight to the descriptor without buffering. A text that is not valid UTF-8
// throws the serialiser's error before anything is written. A write that fails (a full disk, a
// closed pipe or descriptor) throws std::system_error "cannot write the result: REASON".
void output(const Json& value, int fd);

// The compact serialised form that `output` writes, without the newline.
std::string serialize(const Json& value);

}  // namespace quillow
