/*
 * Turns a failure into its reported name, which also serves as the exception's message.
 */
#include "base/failure.h"

namespace quillow {

std::string_view failureName(Failure failure) {
  switch (failure) {
    case Failure::failed: return "failed";
    case Failure::notRunning: return "notRunning";
    case Failure::notTrusted: return "notTrusted";
    case Failure::notFound: return "notFound";
    case Failure::timedOut: return "timedOut";
    case Failure::usage: return "usage";
  }
  return "failed";
}

// data() ends in a null here, since each name views a string literal.
const char* FailureError::what() const noexcept { return failureName(failure_).data(); }

}  // namespace quillow
