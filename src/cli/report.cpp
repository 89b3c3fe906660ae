#include "cli/report.h"

#include <unistd.h>

#include <string>

#include "base/failure.h"
#include "base/write_all.h"

namespace quillow {
namespace {

// `reason`, when there is one, follows the description after a colon, on the same line.
int reportLine(std::string_view description, int status, int errorFd, std::string_view reason = {}) noexcept {
  try {
    std::string line = "quillow: ";
    line += description;
    if (!reason.empty()) {
      line += ": ";
      line += reason;
    }
    line += '\n';
    // Should standard error fail too, the status is all that is left to tell.
    writeAll(errorFd, line);
  } catch (...) {
    // Out of memory while building the line: the status still tells what happened.
  }
  return status;
}

}  // namespace

int reportError(std::exception_ptr error, int errorFd) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const FailureError& failure) {
    return reportLine(failureName(failure.failure()), static_cast<int>(failure.failure()), errorFd,
                      failure.reason());
  } catch (const std::exception& other) {
    return reportLine(other.what(), 1, errorFd);
  } catch (...) {
    return reportLine("unknown error", 1, errorFd);
  }
}

}  // namespace quillow
