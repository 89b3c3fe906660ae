#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "ax/platform.h"
#include "ax/read.h"
#include "base/clock.h"
#include "base/deadline.h"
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

// The first element within `depth` levels below `root` whose identifier is exactly `wanted`: what findDescendant finds with that test. Where the platform finds descendants
// by identifier in one message, it is asked so, and each match's depth is read through its
// "AXParent" up to `root` (a match found deeper, in a web page say, is not one); elsewhere the
// tree is walked as findDescendant walks it.
Read<Element> findDescendantWithIdentifier(const Element& root, int depth, std::string_view wanted);

// The pause between two tries of a wait: 0.05 second.
void pollingPause();

// Calls `body` until it yields a value and returns that value. The first try is at once; each
// failed try is followed by a call of `pause` (pollingPause unless another is given), and once
// the time is no longer before now + `timeout` seconds, or the run's deadline, the wait throws
// Failure::timedOut. So `body` runs at least once, even for a timeout of zero or less.
template <class Body, class Pause = void (*)()>
auto waitFor(double timeout, Body&& body, Pause pause = pollingPause) -> typename decltype(body())::value_type {
  // Kept in floating point so that huge, infinite or NaN timeouts compare without overflow.
  const double deadline = withinRun(monotonicSeconds() + timeout);
  for (;;) {
    if (auto value = body()) return *std::move(value);
    pause();
    if (!(monotonicSeconds() < deadline)) fail(Failure::timedOut);
  }
}

}  // namespace quillow::ax
