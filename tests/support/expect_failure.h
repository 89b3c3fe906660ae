#pragma once

#include <optional>
#include <string_view>

#include "support/process.h"

namespace quillow::testing {

// Expects a run that failed with `status`: nothing on standard output and, when `line` is
// given, exactly "quillow: <line>" and a newline on standard error.
void expectFailure(const Outcome& outcome, int status, std::optional<std::string_view> line = std::nullopt);

}  // namespace quillow::testing
