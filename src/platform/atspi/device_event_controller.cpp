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

}  // namespace quillow::atspi
