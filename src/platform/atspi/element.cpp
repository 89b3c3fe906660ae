#include "platform/atspi/element.h"

#include <atspi/atspi-constants.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include <cmath>
#include <optional>

#include "base/clock.h"
#include "base/deadline.h"
#include "platform/atspi/interfaces.h"
#include "platform/atspi/profiles.h"
#include "platform/atspi/raise.h"

namespace quillow::atspi {
namespace {

// A refusal by the application, as opposed to no answer.
constexpr ax::Status kDeclined = ax::status::actionUnsupported;

// The most actions an element may claim: a browser's controls offer one to three.
constexpr std::int32_t kMaxActions = 64;

// Between two looks at a field that is being typed into.
constexpr double kTypingPause = 0.01;

void pause(double seconds) {
  timespec remaining{0, static_cast<long>(seconds * 1e9)};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

ax::Element Element::element(ObjectRef object) const {
  return ax::Element(std::make_shared<Element>(bus_, std::move(object)));
}

ax::Status Element::readStates(std::vector<std::uint32_t>& states) const { return getState(*bus_, object_, states); }

ax::Status Element::copyAttributeValue(std::string_view name, ax::Value& value) const {
  std::vector<ax::AttributeValue> values;
  const std::string_view names[] = {name};
  const ax::Status status = copyMultipleAttributeValues(names, values);
  if (status != ax::status::success) return status;
  if (values[0].status == ax::status::success) value = std::move(values[0].value);
  return values[0].status;
}

ax::Status Element::copyMultipleAttributeValues(std::span<const std::string_view> names,
                                                std::vector<ax::AttributeValue>& values) const {
  values.assign(names.size(), {});
  std::optional<std::pair<ax::Status, std::vector<std::uint32_t>>> states;
  std::optional<std::pair<ax::Status, std::map<std::string, std::string>>> objectAttributes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    ax::AttributeValue& out = values[i];
    if (name == "AXChildren" || name == "AXWindows") {
      std::vector<ObjectRef> refs;
      out.status = getChildren(*bus_, object_, refs);
      if (out.status == ax::status::success) {
        std::vector<ax::Element> elements;
        elements.reserve(refs.size());
        for (ObjectRef& ref : refs) elements.push_back(element(std::move(ref)));
        out.value = std::move(elements);
      }
    } else if (name == "AXIdentifier" || name == "AXClass" || name == "AXTag" || name == "AXPositionInSet" ||
               name == "AXHidden") {
      if (!objectAttributes) {
        std::map<std::string, std::string> attributes;
        const ax::Status status = getAttributes(*bus_, object_, attributes);
        objectAttributes.emplace(status, std::move(attributes));
      }
      out.status = objectAttributes->first;
      if (out.status == ax::status::success && name == "AXHidden") {
        // Chromium's views that are not shown say "hidden"; without it, a view is shown.
        const auto hidden = objectAttributes->second.find("hidden");
        out.value = hidden != objectAttributes->second.end() && hidden->second == "true";
      } else if (out.status == ax::status::success) {
        const auto& attributes = objectAttributes->second;
        const auto found = attributes.find(name == "AXIdentifier" ? "id"
                                           : name == "AXClass"    ? "class"
                                           : name == "AXTag"      ? "tag"
                                                                  : "posinset");
        if (found == attributes.end()) {
          out.status = ax::status::noValue;
        } else {
          out.value = found->second;
        }
      }
    } else if (name == "AXProfiles") {
      std::string profiles;
      out.status = readProfiles(*bus_, object_, profiles);
      if (out.status == ax::status::success) out.value = std::move(profiles);
    } else if (name == "AXRole" || name == "AXTitle" || name == "AXValue") {
      std::string text;
      out.status = name == "AXRole"    ? getRoleName(*bus_, object_, text)
                   : name == "AXTitle" ? getName(*bus_, object_, text)
                                       : getText(*bus_, object_, text);
      if (out.status == ax::status::success) out.value = std::move(text);
    } else if (name == "AXFocused" || name == "AXMain" || name == "AXStale" || name == "AXExpanded" ||
               name == "AXDefunct") {
      if (!states) {
        std::vector<std::uint32_t> set;
        const ax::Status status = readStates(set);
        states.emplace(status, std::move(set));
      }
      out.status = states->first;
      if (out.status == ax::status::success) {
        out.value = hasState(states->second, name == "AXFocused"  ? ATSPI_STATE_FOCUSED
                                             : name == "AXMain"     ? ATSPI_STATE_ACTIVE
                                             : name == "AXExpanded" ? ATSPI_STATE_EXPANDED
                                             : name == "AXDefunct"  ? ATSPI_STATE_DEFUNCT
                                                                    : ATSPI_STATE_STALE);
      }
    } else if (name == "AXParent") {
      ObjectRef parent;
      out.status = getParent(*bus_, object_, parent);
      if (out.status == ax::status::success) {
        // The root of an application has the desktop, or nothing (the null path), as its parent.
        if (parent.path == ATSPI_DBUS_PATH_NULL || parent.busName != object_.busName) {
          out.status = ax::status::noValue;
        } else {
          out.value = element(std::move(parent));
        }
      }
    } else if (name == "AXRaisable") {
      // Whether "AXRaise" can work on this window, found without raising it.
      out.status = raiseThroughX(*bus_, object_, false);
      if (out.status == ax::status::actionUnsupported) out.status = hasAction("click", out.value);
      else if (out.status == ax::status::success) out.value = true;
    } else if (name == "AXDocumentURL") {
      // Firefox names it "DocURL", Chromium "URI".
      std::string url;
      out.status = getDocumentAttribute(*bus_, object_, "DocURL", url);
      if (out.status == ax::status::success && url.empty()) out.status = getDocumentAttribute(*bus_, object_, "URI", url);
      if (out.status == ax::status::success) out.value = std::move(url);
    } else if (name == "AXReference") {
      out.value = object_.busName + object_.path;
    } else {
      out.status = ax::status::attributeUnsupported;
    }
  }
  return ax::status::success;
}

ax::Status Element::setAttributeValue(std::string_view name, const ax::Value& value) const {
  if (name == "AXFocused") {
    const bool* focus = std::get_if<bool>(&value);
    if (focus == nullptr || !*focus) return ax::status::illegalArgument;
    bool done = false;
    const ax::Status status = grabFocus(*bus_, object_, done);
    if (status != ax::status::success) return status;
    return done ? ax::status::success : kDeclined;
  }
  if (name == "AXValue") {
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) return ax::status::illegalArgument;
    ax::Status status = ax::status::success;
    Typist* keys = typist(status);
    return keys == nullptr ? status : keys->type(*text);
  }
  return ax::status::attributeUnsupported;
}

Typist* Element::typist(ax::Status& status) const {
  if (!typist_) typist_ = Typist::make(*bus_, object_, status);
  return typist_.get();
}

ax::Status Element::confirm() const {
  ax::Status status = ax::status::success;
  Typist* keys = typist(status);
  if (keys == nullptr) return status;
  if (status = keys->press(keysym::returnKey); status != ax::status::success) return status;
  // The key is pressed. It arrives later, and a field that acts on it gives the focus away:
  // waiting for that keeps a next run's keys from reaching the field before this Return does.
  while (monotonicSeconds() + kTypingPause < runDeadline()) {
    std::vector<std::uint32_t> states;
    if (readStates(states) != ax::status::success || !hasState(states, ATSPI_STATE_FOCUSED)) break;
    pause(kTypingPause);
  }
  return ax::status::success;
}

ax::Status Element::raise() const {
  // Through the X server where there is one, as a person's click would: the browser itself cannot
  // take the focus back from another application's window (the server ignores its request as
  // older than the last focus change), and Firefox 140 offers no action for it.
  const ax::Status raised = raiseThroughX(*bus_, object_);
  if (raised != ax::status::actionUnsupported) return raised;
  // Without one (Wayland), or where the X window cannot be told: the window's own "click"
  // (Firefox 153), which works while the browser holds the keyboard.
  return performAction("click");
}

ax::Status Element::hasAction(std::string_view action, ax::Value& value) const {
  std::vector<std::string> interfaces;
  if (const ax::Status status = getInterfaces(*bus_, object_, interfaces); status != ax::status::success) return status;
  value = false;
  if (std::find(interfaces.begin(), interfaces.end(), ATSPI_DBUS_INTERFACE_ACTION) == interfaces.end()) {
    return ax::status::success;
  }
  std::int32_t count = 0;
  if (const ax::Status status = getActionCount(*bus_, object_, count); status != ax::status::success) return status;
  if (count > kMaxActions) return ax::status::cannotComplete;
  for (std::int32_t index = 0; index < count; ++index) {
    std::string name;
    if (const ax::Status status = getActionName(*bus_, object_, index, name); status != ax::status::success) {
      return status;
    }
    if (name == action) {
      value = true;
      break;
    }
  }
  return ax::status::success;
}

ax::Status Element::performAction(std::string_view action) const {
  if (action == "AXConfirm") return confirm();
  if (action == "AXRaise") return raise();
  if (action == "AXCancel") {
    ax::Status status = ax::status::success;
    Typist* keys = typist(status);
    return keys == nullptr ? status : keys->press(keysym::escape);
  }
  // A bridge answers a property of an interface that the object lacks with a generic failure,
  // which tells nothing: the interfaces are asked for first.
  std::vector<std::string> interfaces;
  if (const ax::Status status = getInterfaces(*bus_, object_, interfaces); status != ax::status::success) {
    return status == ax::status::attributeUnsupported ? ax::status::actionUnsupported : status;
  }
  if (std::find(interfaces.begin(), interfaces.end(), ATSPI_DBUS_INTERFACE_ACTION) == interfaces.end()) {
    return ax::status::actionUnsupported;
  }
  std::int32_t count = 0;
  if (const ax::Status status = getActionCount(*bus_, object_, count); status != ax::status::success) {
    return status == ax::status::attributeUnsupported ? ax::status::actionUnsupported : status;
  }
  // An element offers a few actions; a count far beyond that is made up, and would have every
  // index's name asked for.
  if (count > kMaxActions) return ax::status::cannotComplete;
  for (std::int32_t index = 0; index < count; ++index) {
    std::string name;
    if (const ax::Status status = getActionName(*bus_, object_, index, name); status != ax::status::success) {
      return status;
    }
    if (name != action) continue;
    bool done = false;
    const ax::Status status = doAction(*bus_, object_, index, done);
    if (status != ax::status::success) return status;
    return done ? ax::status::success : kDeclined;
  }
  return ax::status::actionUnsupported;
}

ax::Status Element::setMessagingTimeout(float seconds) const {
  if (!(seconds > 0)) return ax::status::illegalArgument;
  bus_->setTimeout(static_cast<int>(std::min(std::ceil(static_cast<double>(seconds) * 1000.0), 2147483647.0)));
  return ax::status::success;
}

ax::Status Element::copyDescendantsWithIdentifier(std::string_view identifier, std::vector<ax::Element>& found) const {
  // A bridge takes ':' in the value to separate alternatives: such an identifier is not searched
  // for in one message.
  if (identifier.find(':') != std::string_view::npos) return ax::status::notImplemented;
  // An identifier names one control of a window, and a page's elements may share it. A reply
  // with as many as asked for may not be all of them: the caller then walks the levels it wants.
  constexpr std::int32_t most = 256;
  std::vector<ObjectRef> matches;
  const ax::Status status = getMatchesWithAttribute(*bus_, object_, "id", std::string(identifier), most, matches);
  // An application without the search is walked instead.
  if (status == ax::status::attributeUnsupported) return ax::status::notImplemented;
  if (status != ax::status::success) return status;
  if (matches.size() >= static_cast<std::size_t>(most)) return ax::status::notImplemented;
  found.clear();
  for (ObjectRef& match : matches) found.push_back(element(std::move(match)));
  return ax::status::success;
}

bool Element::isSame(const ax::ElementHandle& other) const {
  const auto* atspi = dynamic_cast<const Element*>(&other);
  return atspi != nullptr && atspi->bus_ == bus_ && atspi->object_ == object_;
}

}  // namespace quillow::atspi
