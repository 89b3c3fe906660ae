#pragma once

#include <unistd.h>

#include <exception>

namespace quillow {

// Writes the error line for a run that ended with `error` ("quillow: " and the failure's case
// name, followed by ": " and its reason where it has one, or the error's own description, then a
// newline) to `errorFd` (standard error) in one
// write, and returns the exit status: the failure's raw value, 1 for any other error.
int reportError(std::exception_ptr error, int errorFd = STDERR_FILENO) noexcept;

}  // namespace quillow
