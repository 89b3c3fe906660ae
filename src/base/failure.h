#pragma once

#include <cstdint>
#include <exception>
#include <string>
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

// The thrown form of a Failure: the case, and where a person cannot otherwise learn why the run
// failed or what to do, one sentence that says so. Only main catches it.
class FailureError : public std::exception {
 public:
  explicit FailureError(Failure failure, std::string reason = {}) noexcept
      : failure_(failure), reason_(std::move(reason)) {}
  Failure failure() const noexcept { return failure_; }
  // The sentence; empty for most failures, whose case says all.
  const std::string& reason() const noexcept { return reason_; }
  const char* what() const noexcept override;

 private:
  Failure failure_;
  std::string reason_;
};

// Throws the given failure. Reads as a statement at the place where a run gives up.
[[noreturn]] inline void fail(Failure failure) { throw FailureError(failure); }
// The same, with the sentence that tells a person why and what to do.
[[noreturn]] inline void fail(Failure failure, std::string reason) { throw FailureError(failure, std::move(reason)); }

}  // namespace quillow
