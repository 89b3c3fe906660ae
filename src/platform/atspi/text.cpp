#include <atspi/atspi-constants.h>

#include "platform/atspi/arguments.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {

ax::Status getText(Bus& bus, const ObjectRef& object, std::string& text) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_TEXT, "GetText");
  // From the first character to the end.
  if (!arguments::appendInt32(call.get(), 0) || !arguments::appendInt32(call.get(), -1)) {
    return ax::status::cannotComplete;
  }
  return arguments::take(bus.call(call.get()), arguments::text, text);
}

}  // namespace quillow::atspi
