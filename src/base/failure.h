#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace quillow {

// The kinds of failure a run can end with. The raw value is the process exit status.
enum class Failure : std::int32_t {
  failed = 1,      // the platform refused an action or a step produced nothing
  notRunning = 2,  // no running application has the requested bundle identifier
  notTrusted = 3,  // the process is not trusted for accessibility control
  notFound = 4,    // a window, menu entry, control or symbol does not exist
  timedOut = 5,    // an awaited change did not happen in time
  usage = 64,      // the command line is malformed (EX_USAGE)
};

// The case name exactly as reported on standard error, for example "notTrusted".
std::string_view failureName(Failure failure);

// The thrown form of a Failure. It carries the case and nothing else; only main catches it.
class FailureError : public std::exception {
 public:
  explicit FailureError(Failure failure) noexcept : failure_(failure) {}
  Failure failure() const noexcept { return failure_; }
  const char* what() const noexcept override;

 private:
  Failure failure_;
};

// Throws the given failure. Reads as a statement at the place where a run gives up.
[[noreturn]] inline void fail(Failure failure) { throw FailureError(failure); }

}  // namespace quillow
