/*
 * Asks the bus daemon itself, not an application, for the process id behind a bus name; `pid` is
 * written only on success.
 */
#include "platform/atspi/arguments.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {

ax::Status getConnectionProcessId(Bus& bus, const std::string& busName, std::uint32_t& pid) {
  Message call = Bus::methodCall({DBUS_SERVICE_DBUS, DBUS_PATH_DBUS}, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
  if (!arguments::appendText(call.get(), busName)) return ax::status::cannotComplete;
  return arguments::take(bus.call(call.get()), arguments::unsigned32, pid);
}

}  // namespace quillow::atspi
