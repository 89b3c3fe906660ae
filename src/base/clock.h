#pragma once

namespace quillow {

// Seconds on a monotonic clock, for deadlines and durations.
double monotonicSeconds();

}  // namespace quillow
