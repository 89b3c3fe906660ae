#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/atspi/bus.h"

// The AT-SPI2 calls quillow makes, one function per method, grouped by interface (one source
// file each). Each makes exactly one call on the bus and returns its status (see Bus::call);
// a reply of the wrong shape is cannotComplete. The result is set only on success.
namespace quillow::atspi {

// The registry's desktop, whose children are the applications on the bus.
ObjectRef desktop();

// org.a11y.atspi.Accessible
ax::Status getChildren(Bus& bus, const ObjectRef& object, std::vector<ObjectRef>& children);
ax::Status getRoleName(Bus& bus, const ObjectRef& object, std::string& role);
// The state set as two 32-bit words: bit n of the set is state n of AtspiStateType.
ax::Status getState(Bus& bus, const ObjectRef& object, std::vector<std::uint32_t>& states);
ax::Status getAttributes(Bus& bus, const ObjectRef& object, std::map<std::string, std::string>& attributes);
ax::Status getName(Bus& bus, const ObjectRef& object, std::string& name);
ax::Status getParent(Bus& bus, const ObjectRef& object, ObjectRef& parent);
// The names of the interfaces the object implements ("org.a11y.atspi.Action", ...).
ax::Status getInterfaces(Bus& bus, const ObjectRef& object, std::vector<std::string>& interfaces);

// True when the state set holds `state` (an AtspiStateType).
bool hasState(const std::vector<std::uint32_t>& states, unsigned state);

// org.a11y.atspi.Action: the number of actions, and the name of one (GetActions is not used: a
// toolkit bridge in use answers it with its key bindings in every field).
ax::Status getActionCount(Bus& bus, const ObjectRef& object, std::int32_t& count);
ax::Status getActionName(Bus& bus, const ObjectRef& object, std::int32_t index, std::string& name);
// `done` is the application's answer: false when it declined.
ax::Status doAction(Bus& bus, const ObjectRef& object, std::int32_t index, bool& done);

// org.a11y.atspi.Component
ax::Status grabFocus(Bus& bus, const ObjectRef& object, bool& done);

// org.a11y.atspi.Collection: the first `most` descendants whose object attribute `key` is
// `value`, in canonical order (pre-order), however deep. A bridge may take a ':' in `value` to
// separate alternatives.
ax::Status getMatchesWithAttribute(Bus& bus, const ObjectRef& object, const std::string& key, const std::string& value,
                                   std::int32_t most,
                                   std::vector<ObjectRef>& matches);

// org.a11y.atspi.Text: the whole text; the number of its characters; and the selection of the
// characters from `start` up to `end` (as the only selection: `done` false when it declined).
ax::Status getText(Bus& bus, const ObjectRef& object, std::string& text);
ax::Status getCharacterCount(Bus& bus, const ObjectRef& object, std::int32_t& count);
ax::Status setSelection(Bus& bus, const ObjectRef& object, std::int32_t start, std::int32_t end, bool& done);

// org.a11y.atspi.Document: one of the document's attributes, such as "DocURL" ("" when it has
// none).
ax::Status getDocumentAttribute(Bus& bus, const ObjectRef& object, const std::string& name, std::string& value);

// org.a11y.atspi.DeviceEventController, served by the registry: one synthetic key event
// (`synthType` an AtspiKeySynthType, `keyval` a keysym or a modifier mask, `text` for a string).
ax::Status generateKeyboardEvent(Bus& bus, std::int32_t keyval, const std::string& text, std::uint32_t synthType);

// org.a11y.atspi.Registry: tells the applications that a client listens for `event` ("object:
// state-changed"), for as long as this connection lasts.
ax::Status registerEvent(Bus& bus, const std::string& event);

// org.freedesktop.DBus on the accessibility bus: the process behind a unique bus name.
ax::Status getConnectionProcessId(Bus& bus, const std::string& busName, std::uint32_t& pid);

}  // namespace quillow::atspi
