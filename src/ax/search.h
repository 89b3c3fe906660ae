#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "ax/platform.h"
#include "ax/read.h"
#include "base/clock.h"
#include "base/failure.h"

namespace quillow::ax {

// The first element below `root` whose identifier ("AXIdentifier", the empty text when absent)
// passes `where`, searching depth-first in pre-order down to `depth` levels. The root itself is
// never tested; depth 0 or less reads nothing. An element's identifier and children are read in
// one message, and on the last level only the identifier. A branch that goes unanswered does
// not stop the search: a match elsewhere is still the result, and only a search that ends
// without a match after an unanswered branch has no answer itself. A search reads at most
// kMaxVisitsPerSearch elements (see ax/visit_budget.h), fewer when a budget around it has less
// left; one that needs more ends there with no answer, unless it found a match before.
Read<Element> findDescendant(const Element& root, int depth,
                             const std::function<bool(std::string_view identifier)>& where);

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
