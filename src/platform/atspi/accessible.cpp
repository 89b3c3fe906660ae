/*
 * Reads one accessible object's links, texts, states and interfaces over the bus. Each getter
 * builds its call with Bus::methodCall, sends it with Bus::call and has arguments::take parse the
 * reply, so its out parameter is written only on success. A null message, from a malformed
 * reference, needs no check here: Bus::call and appendText both refuse it, which ends as
 * cannotComplete.
 */
#include <atspi/atspi-constants.h>

#include "platform/atspi/arguments.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {

// The registry's root object, whose children are the running applications.
ObjectRef desktop() { return {ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT}; }

ax::Status getChildren(Bus& bus, const ObjectRef& object, std::vector<ObjectRef>& children) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren");
  return arguments::take(bus.call(call.get()), arguments::objectRefs, children);
}

ax::Status getRoleName(Bus& bus, const ObjectRef& object, std::string& role) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRoleName");
  return arguments::take(bus.call(call.get()), arguments::text, role);
}

ax::Status getState(Bus& bus, const ObjectRef& object, std::vector<std::uint32_t>& states) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState");
  return arguments::take(bus.call(call.get()), arguments::unsigned32Array, states);
}

ax::Status getAttributes(Bus& bus, const ObjectRef& object, std::map<std::string, std::string>& attributes) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetAttributes");
  return arguments::take(bus.call(call.get()), arguments::textMap, attributes);
}

ax::Status getName(Bus& bus, const ObjectRef& object, std::string& name) {
  // A property, not a method: Properties.Get takes the interface name first, then the property
  // name, and answers with a variant.
  Message call = Bus::methodCall(object, DBUS_INTERFACE_PROPERTIES, "Get");
  if (!arguments::appendText(call.get(), ATSPI_DBUS_INTERFACE_ACCESSIBLE) || !arguments::appendText(call.get(), "Name")) {
    return ax::status::cannotComplete;
  }
  return arguments::take(bus.call(call.get()), arguments::textVariant, name);
}

ax::Status getParent(Bus& bus, const ObjectRef& object, ObjectRef& parent) {
  Message call = Bus::methodCall(object, DBUS_INTERFACE_PROPERTIES, "Get");
  if (!arguments::appendText(call.get(), ATSPI_DBUS_INTERFACE_ACCESSIBLE) || !arguments::appendText(call.get(), "Parent")) {
    return ax::status::cannotComplete;
  }
  return arguments::take(bus.call(call.get()), arguments::objectRefVariant, parent);
}

ax::Status getInterfaces(Bus& bus, const ObjectRef& object, std::vector<std::string>& interfaces) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetInterfaces");
  return arguments::take(bus.call(call.get()), arguments::textArray, interfaces);
}

// The states are a bit set in 32-bit words, lowest first: state 37 is bit 5 of word 1. A state
// beyond the words received counts as not set.
bool hasState(const std::vector<std::uint32_t>& states, unsigned state) {
  const unsigned word = state / 32;
  return word < states.size() && (states[word] & (1u << (state % 32))) != 0;
}

}  // namespace quillow::atspi
