/*
 * Reads and selects an object's text, and reads a document's attributes, through blocking calls on
 * the accessibility bus. Each function builds a message, appends the arguments in the order the
 * interface expects, and has the reply decoded into its output parameter. If an argument cannot be
 * appended, nothing is sent.
 */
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

// The count is a property and not a method, so it goes through the standard Properties.Get, whose
// reply wraps the number in a variant.
ax::Status getCharacterCount(Bus& bus, const ObjectRef& object, std::int32_t& count) {
  Message call = Bus::methodCall(object, DBUS_INTERFACE_PROPERTIES, "Get");
  if (!arguments::appendText(call.get(), ATSPI_DBUS_INTERFACE_TEXT) ||
      !arguments::appendText(call.get(), "CharacterCount")) {
    return ax::status::cannotComplete;
  }
  return arguments::take(bus.call(call.get()), arguments::int32Variant, count);
}

// The returned status tells whether the call was answered, and done whether the object accepted
// the selection; callers must check both. To select five characters, pass 0 and 5.
ax::Status setSelection(Bus& bus, const ObjectRef& object, std::int32_t start, std::int32_t end, bool& done) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_TEXT, "SetSelection");
  // The first selection: a field has at most one.
  if (!arguments::appendInt32(call.get(), 0) || !arguments::appendInt32(call.get(), start) ||
      !arguments::appendInt32(call.get(), end)) {
    return ax::status::cannotComplete;
  }
  return arguments::take(bus.call(call.get()), arguments::boolean, done);
}

ax::Status getDocumentAttribute(Bus& bus, const ObjectRef& object, const std::string& name, std::string& value) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_DOCUMENT, "GetAttributeValue");
  if (!arguments::appendText(call.get(), name)) return ax::status::cannotComplete;
  return arguments::take(bus.call(call.get()), arguments::text, value);
}

}  // namespace quillow::atspi
