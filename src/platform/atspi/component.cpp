/*
 * Asks an object to take the focus; success means that the application answered, and `done` holds
 * its answer.
 */
#include <atspi/atspi-constants.h>

#include "platform/atspi/arguments.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {

ax::Status grabFocus(Bus& bus, const ObjectRef& object, bool& done) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_COMPONENT, "GrabFocus");
  return arguments::take(bus.call(call.get()), arguments::boolean, done);
}

}  // namespace quillow::atspi
