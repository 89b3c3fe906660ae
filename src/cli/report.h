#pragma once

#include <exception>

namespace quillow {

// Writes the error line for a run that ended with `error` ("quillow: " and the failure's case
// name, or the error's own description, then a newline) to standard error in one write, and
// returns the exit status: the failure's raw value, 1 for any other error.
int reportError(std::exception_ptr error) noexcept;

}  // namespace quillow
