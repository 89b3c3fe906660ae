#pragma once

#include <optional>
#include <utility>

#include "ax/platform.h"
#include "base/failure.h"

// What a platform status means for the core. This is the one place that decides it: every read
// and every action of the browser goes through `readOutcome` or `actionOutcome`.
namespace quillow::ax {

// The three outcomes of a read.
enum class ReadOutcome {
  value,     // the platform answered with a value
  absent,    // the attribute is unsupported or has no value, or the element is gone
  noAnswer,  // the browser did not answer in time, or failed: nothing may be concluded
};

// The three outcomes of an action or a write.
enum class ActionOutcome {
  done,      // the platform reported success
  refused,   // the platform refused it
  noAnswer,  // the browser did not answer in time: it may or may not have done it
};

// The meaning of a read's status. Throws Failure::notTrusted when the permission was
// withdrawn during the run.
ReadOutcome readOutcome(Status status);

// The meaning of an action's or a write's status. Throws Failure::notTrusted when the
// permission was withdrawn during the run.
ActionOutcome actionOutcome(Status status);

// Returns when the action or write was done. Throws Failure::failed when the platform refused
// it, Failure::timedOut when the browser did not answer.
void requireDone(Status status);

// The outcome of one read of the browser: a value, absent, or no answer. There is no implicit
// way to a value or an optional: a caller decides what an unanswered read means for it.
template <class T>
class Read {
 public:
  Read(T value) : value_(std::move(value)), answered_(true) {}  // NOLINT: a value is a read
  static Read absent() { return Read(Answered{true}); }
  static Read noAnswer() { return Read(Answered{false}); }

  // False when the browser did not answer.
  bool answered() const { return answered_; }
  // True when there is a value (so the browser answered).
  explicit operator bool() const { return value_.has_value(); }

  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  T&& operator*() && { return *std::move(value_); }
  const T* operator->() const { return &*value_; }

  // The value, or nothing when absent. Throws Failure::timedOut when the browser did not
  // answer: a command never goes on from what it could not see.
  std::optional<T> answer() && {
    if (!answered_) fail(Failure::timedOut);
    return std::move(value_);
  }

  // Equal to a value when it holds an equal value.
  friend bool operator==(const Read& read, const T& other) { return read.value_.has_value() && *read.value_ == other; }

 private:
  struct Answered {
    bool answered;
  };
  explicit Read(Answered answered) : answered_(answered.answered) {}

  std::optional<T> value_;
  bool answered_;
};

}  // namespace quillow::ax
