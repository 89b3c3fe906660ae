#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ax/platform.h"

namespace quillow::ax {

// An element named by its number within one application, as a model stores it and as the
// substitute platform sends it.
struct ElementId {
  std::uint64_t id = 0;
  friend bool operator==(const ElementId&, const ElementId&) = default;
};

// An attribute's value with elements named by their numbers: the counterpart of Value outside
// a process that holds element handles.
using IdValue = std::variant<std::monostate, std::string, bool, ElementId,
                             std::vector<std::uint64_t>, OtherValue>;

}  // namespace quillow::ax
