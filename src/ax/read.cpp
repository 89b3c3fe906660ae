#include "ax/read.h"

namespace quillow::ax {

ReadOutcome readOutcome(Status status) {
  switch (status) {
    case status::success:
      return ReadOutcome::value;
    case status::attributeUnsupported:
    case status::noValue:
    case status::invalidElement:  // the element is gone
    case status::notImplemented:
    case status::illegalArgument:
      return ReadOutcome::absent;
    case status::apiDisabled:
      fail(Failure::notTrusted);
    default:
      // Cannot complete, the generic failure, and codes no read is documented to give: the
      // browser may not have looked at all.
      return ReadOutcome::noAnswer;
  }
}

ActionOutcome actionOutcome(Status status) {
  switch (status) {
    case status::success:
      return ActionOutcome::done;
    case status::cannotComplete:
    case status::failure:
      return ActionOutcome::noAnswer;
    case status::apiDisabled:
      fail(Failure::notTrusted);
    default:
      return ActionOutcome::refused;
  }
}

void requireDone(Status status) {
  switch (actionOutcome(status)) {
    case ActionOutcome::done: return;
    case ActionOutcome::refused: fail(Failure::failed);
    case ActionOutcome::noAnswer: fail(Failure::timedOut);
  }
}

}  // namespace quillow::ax
