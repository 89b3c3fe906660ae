/*
 * Builds one method call each for the registry's device event controller and for the registry
 * object itself, appends the arguments in the order the receiver expects, and returns the bus's
 * status, or an error without sending anything when an argument cannot be appended.
 */
#include <atspi/atspi-constants.h>

#include "platform/atspi/arguments.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {

ax::Status generateKeyboardEvent(Bus& bus, std::int32_t keyval, const std::string& text, std::uint32_t synthType) {
  Message call = Bus::methodCall({ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_DEC}, ATSPI_DBUS_INTERFACE_DEC,
                                 "GenerateKeyboardEvent");
  if (!arguments::appendInt32(call.get(), keyval) || !arguments::appendText(call.get(), text) ||
      !arguments::appendUnsigned32(call.get(), synthType)) {
    return ax::status::illegalArgument;
  }
  return bus.call(call.get()).status;
}

ax::Status registerEvent(Bus& bus, const std::string& event) {
  Message call = Bus::methodCall({ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY}, ATSPI_DBUS_INTERFACE_REGISTRY,
                                 "RegisterEvent");
  if (!arguments::appendText(call.get(), event)) return ax::status::cannotComplete;
  // No properties wanted with the events, and from every application.
  DBusMessageIter iter, none;
  // The iterator continues after the event name already appended. Opening and closing the array
  // with nothing between still writes its type, so the body ends up as a string, an empty array of
  // strings and an empty string.
  dbus_message_iter_init_append(call.get(), &iter);
  if (!dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &none) ||
      !dbus_message_iter_close_container(&iter, &none) || !arguments::appendText(call.get(), "")) {
    return ax::status::cannotComplete;
  }
  return bus.call(call.get()).status;
}

}  // namespace quillow::atspi
