#include "platform/atspi/element.h"

#include <atspi/atspi-constants.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include <cmath>
#include <optional>

#include "base/clock.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {
namespace {

// X keysyms and the Control modifier's mask.
constexpr std::int32_t kKeyA = 0x61;
constexpr std::int32_t kKeyReturn = 0xff0d;
constexpr std::int32_t kKeyDelete = 0xffff;
constexpr std::int32_t kControlMask = 1 << 2;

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
    } else if (name == "AXIdentifier") {
      std::map<std::string, std::string> attributes;
      out.status = getAttributes(*bus_, object_, attributes);
      if (out.status == ax::status::success) {
        const auto id = attributes.find("id");
        if (id == attributes.end()) {
          out.status = ax::status::noValue;
        } else {
          out.value = id->second;
        }
      }
    } else if (name == "AXRole" || name == "AXTitle" || name == "AXValue") {
      std::string text;
      out.status = name == "AXRole"    ? getRoleName(*bus_, object_, text)
                   : name == "AXTitle" ? getName(*bus_, object_, text)
                                       : getText(*bus_, object_, text);
      if (out.status == ax::status::success) out.value = std::move(text);
    } else if (name == "AXFocused" || name == "AXMain" || name == "AXStale" || name == "AXExpanded") {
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
    return typeText(*text);
  }
  return ax::status::attributeUnsupported;
}

ax::Status Element::typeText(const std::string& text) const {
  // Text that cannot be sent is refused before any key goes out, and so is a control character:
  // typed, a line break would press Return, a tab move the focus, before the text is checked.
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (control || !dbus_validate_utf8(text.c_str(), nullptr)) return ax::status::illegalArgument;
  // Key events go wherever the focus is: never type while it is elsewhere. The field is emptied
  // first, and read back empty, so that the text read back at the end is the one typed and not
  // the same text already there before the keys arrived.
  if (const ax::Status status = requireFocus(); status != ax::status::success) return status;
  if (const ax::Status status = selectAllAndDelete(); status != ax::status::success) return status;
  if (const ax::Status status = awaitText(""); status != ax::status::success || text.empty()) return status;
  if (const ax::Status status = requireFocus(); status != ax::status::success) return status;
  if (const ax::Status status = generateKeyboardEvent(*bus_, 0, text, ATSPI_KEY_STRING); status != ax::status::success) {
    return status;
  }
  return awaitText(text);
}

ax::Status Element::requireFocus() const {
  std::vector<std::uint32_t> states;
  if (const ax::Status status = readStates(states); status != ax::status::success) return status;
  return hasState(states, ATSPI_STATE_FOCUSED) ? ax::status::success : kDeclined;
}

ax::Status Element::selectAllAndDelete() const {
  const ax::Status locked = generateKeyboardEvent(*bus_, kControlMask, "", ATSPI_KEY_LOCKMODIFIERS);
  if (locked != ax::status::success) return locked;
  const ax::Status selected = generateKeyboardEvent(*bus_, kKeyA, "", ATSPI_KEY_SYM);
  // The modifier must not stay locked on the user's keyboard, whatever happened to the A.
  const ax::Status unlocked = generateKeyboardEvent(*bus_, kControlMask, "", ATSPI_KEY_UNLOCKMODIFIERS);
  if (selected != ax::status::success) return selected;
  if (unlocked != ax::status::success) return unlocked;
  return generateKeyboardEvent(*bus_, kKeyDelete, "", ATSPI_KEY_SYM);
}

ax::Status Element::awaitText(const std::string& text) const {
  // The keys arrive one by one after the call returns; a field that completes what it was given
  // adds the rest selected, which a person would delete.
  const double deadline = monotonicSeconds() + bus_->timeout();
  bool deleted = false;
  for (;;) {
    std::string now;
    if (const ax::Status status = getText(*bus_, object_, now); status != ax::status::success) return status;
    if (now == text) return ax::status::success;
    if (!deleted && !text.empty() && now.size() > text.size() && now.starts_with(text)) {
      deleted = true;
      if (const ax::Status status = generateKeyboardEvent(*bus_, kKeyDelete, "", ATSPI_KEY_SYM);
          status != ax::status::success) {
        return status;
      }
      continue;
    }
    if (!(monotonicSeconds() < deadline)) return kDeclined;
    pause(kTypingPause);
  }
}

ax::Status Element::pressReturn() const {
  if (const ax::Status status = requireFocus(); status != ax::status::success) return status;
  if (const ax::Status status = generateKeyboardEvent(*bus_, kKeyReturn, "", ATSPI_KEY_SYM);
      status != ax::status::success) {
    return status;
  }
  // The key is pressed. It arrives later, and a field that acts on it gives the focus away:
  // waiting for that keeps a next run's keys from reaching the field before this Return does,
  // and going with the focus wherever the Return sends it.
  const double deadline = monotonicSeconds() + bus_->timeout();
  while (requireFocus() == ax::status::success && monotonicSeconds() < deadline) pause(kTypingPause);
  return ax::status::success;
}

ax::Status Element::performAction(std::string_view action) const {
  if (action == "AXConfirm") return pressReturn();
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
