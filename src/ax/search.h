#pragma once

#include <functional>
#include <optional>

#include "ax/platform.h"
#include "base/failure.h"

namespace quillow::ax {

// The first element below `root` that passes `where`, searching depth-first in pre-order down
// to `depth` levels. The root itself is never tested; depth 0 or less reads nothing.
std::optional<Element> findDescendant(const Element& root, int depth,
                                      const std::function<bool(const Element&)>& where);

// Seconds on a monotonic clock, for deadlines.
double monotonicSeconds();

// The pause between two tries of a wait: 0.05 second.
void pollingPause();

// Calls `body` until it yields a value and returns that value. The first try is at once; each
// failed try is followed by a pause, and once the time is no longer before now + `timeout`
// seconds the wait throws Failure::timedOut. So `body` runs at least once, even for a timeout
// of zero or less.
template <class Body>
auto waitFor(double timeout, Body&& body) -> typename decltype(body())::value_type {
  // Kept in floating point so that huge, infinite or NaN timeouts compare without overflow.
  const double deadline = monotonicSeconds() + timeout;
  for (;;) {
    if (auto value = body()) return *std::move(value);
    pollingPause();
    if (!(monotonicSeconds() < deadline)) fail(Failure::timedOut);
  }
}

}  // namespace quillow::ax
