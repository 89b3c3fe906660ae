/*
 * Counts, names and performs an object's actions. Actions are addressed by index, so the count
 * from getActionCount bounds what the other two can ask for; the index itself is sent unchecked
 * and the application judges it.
 */
#include <atspi/atspi-constants.h>

#include "platform/atspi/arguments.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {

ax::Status getActionCount(Bus& bus, const ObjectRef& object, std::int32_t& count) {
  Message call = Bus::methodCall(object, DBUS_INTERFACE_PROPERTIES, "Get");
  if (!arguments::appendText(call.get(), ATSPI_DBUS_INTERFACE_ACTION) || !arguments::appendText(call.get(), "NActions")) {
    return ax::status::cannotComplete;
  }
  return arguments::take(bus.call(call.get()), arguments::int32Variant, count);
}

ax::Status getActionName(Bus& bus, const ObjectRef& object, std::int32_t index, std::string& name) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_ACTION, "GetName");
  if (!arguments::appendInt32(call.get(), index)) return ax::status::cannotComplete;
  return arguments::take(bus.call(call.get()), arguments::text, name);
}

// Two answers to check: the status says whether the application replied, and `done` what it
// replied, so success can come with `done` false.
ax::Status doAction(Bus& bus, const ObjectRef& object, std::int32_t index, bool& done) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_ACTION, "DoAction");
  if (!arguments::appendInt32(call.get(), index)) return ax::status::cannotComplete;
  return arguments::take(bus.call(call.get()), arguments::boolean, done);
}

}  // namespace quillow::atspi
