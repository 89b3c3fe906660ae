#pragma once

#include "ax/platform.h"
#include "platform/atspi/bus.h"

namespace quillow::atspi {

// Makes the browser window `window` the active one through the X server, as a person's click
// does: the X window that shows it gets the input focus and is raised (through the window
// manager where one runs). That X window is found by rank: the X server numbers a client's
// windows as it makes them, and the browser lists its windows in the order it made them (see
// raise.cpp for which windows count on each side).
// Refused (actionUnsupported) when that cannot be told, or there is no X server.
// With `act` false nothing is done: success tells that it could be.
ax::Status raiseThroughX(Bus& bus, const ObjectRef& window, bool act = true);

}  // namespace quillow::atspi
