#pragma once

namespace quillow {

// The one deadline of a run, on the monotonic clock (see clock.h): every request to a browser
// and every wait of a command ends by it, however the browser answers. Unset, it is infinitely
// far.
void setRunDeadline(double monotonicSeconds);

// The run's deadline; +infinity when none is set.
double runDeadline();

// The earlier of `deadline` and the run's deadline: what a wait or a request that has its own
// limit waits until.
double withinRun(double deadline);

// Seconds left until the run's deadline: 0 once it has passed, +infinity when none is set.
double runSecondsLeft();

// Time to put back what a run opened (a menu, say) once its deadline has come: while it lives,
// the run's deadline is at least `seconds` from its making; the deadline before it comes back
// when it goes.
class Grace {
 public:
  explicit Grace(double seconds);
  ~Grace();
  Grace(const Grace&) = delete;
  Grace& operator=(const Grace&) = delete;

 private:
  double before_;
};

}  // namespace quillow
