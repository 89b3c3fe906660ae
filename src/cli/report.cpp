#include "cli/report.h"

#include <unistd.h>

#include <string>

#include "cli/descriptor.h"
#include "base/failure.h"

namespace quillow {
namespace {

int reportLine(std::string_view description, int status) noexcept {
  try {
    std::string line = "quillow: ";
    line += description;
    line += '\n';
    // Should standard error fail too, the status is all that is left to tell.
    writeAll(STDERR_FILENO, line);
  } catch (...) {
    // Out of memory while building the line: the status still tells what happened.
  }
  return status;
}

}  // namespace

int reportError(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const FailureError& failure) {
    return reportLine(failureName(failure.failure()), static_cast<int>(failure.failure()));
  } catch (const std::exception& other) {
    return reportLine(other.what(), 1);
  } catch (...) {
    return reportLine("unknown error", 1);
  }
}

}  // namespace quillow
