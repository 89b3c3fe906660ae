/*
 * Holds one deadline for the whole process, which waits are cut to and a Grace can push back.
 */
#include "base/deadline.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"

namespace quillow {
namespace {

double deadline = std::numeric_limits<double>::infinity();

}  // namespace

void setRunDeadline(double monotonicSeconds) { deadline = monotonicSeconds; }

double runDeadline() { return deadline; }

double withinRun(double own) { return std::min(own, deadline); }

double runSecondsLeft() { return std::max(0.0, deadline - monotonicSeconds()); }

// The later time wins, so with 10 seconds left a Grace of 1 changes nothing.
Grace::Grace(double seconds) : before_(deadline) { deadline = std::max(deadline, monotonicSeconds() + seconds); }

Grace::~Grace() { deadline = before_; }

}  // namespace quillow
