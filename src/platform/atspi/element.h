#pragma once

#include <memory>

#include "ax/platform.h"
#include "platform/atspi/bus.h"

namespace quillow::atspi {

// An element on the accessibility bus, answering the accessibility interface's requests with
// AT-SPI2 calls. The names it answers:
//
// read   "AXChildren"    the children (GetChildren)
//        "AXWindows"     the same: an application's children are its windows
//        "AXIdentifier"  the object attribute "id" (GetAttributes); absent without one
//        "AXRole"        the role's name, such as "frame" or "page tab" (GetRoleName)
//        "AXTitle"       the accessible name
//        "AXValue"       the whole text of the Text interface; absent without it
//        "AXFocused"     whether the state set holds "focused"
//        "AXMain"        whether the state set holds "active": a window is the active one
//        "AXStale"       whether the state set holds "stale": the application has not yet
//                        set the object up (a window that has just appeared offers no action)
//        "AXExpanded"    whether the state set holds "expanded": a menu that is open
//        "AXParent"      the parent, within the same application (absent for its root)
//        "AXReference"   where the object lives: its application's unique bus name and its
//                        path, as "<bus name><path>"; the same for every client while the
//                        application runs, and read without a message
// write  "AXFocused"     true: Component.GrabFocus
//        "AXValue"       text, typed as a person would: the element must hold the keyboard
//                        focus (refused otherwise, as is text with a control character); its
//                        text is selected and deleted, read back empty, and the text typed, by
//                        key events, which go to whatever holds the focus when they arrive.
//                        Done once the element's text reads back as typed, a completion that it
//                        added deleted; refused when either read-back does not come within the
//                        timeout
// action "AXConfirm"     the Return key, on an element that holds the keyboard focus; done once
//                        the element has given the focus away, or after the timeout
//        any other       the AT-SPI2 action of that name ("press", "click", ...)
//
// An element that holds several of these reads them in as few calls as it can: the state set
// is read once for "AXFocused", "AXMain", "AXStale" and "AXExpanded".
class Element final : public ax::ElementHandle {
 public:
  Element(std::shared_ptr<Bus> bus, ObjectRef object) : bus_(std::move(bus)), object_(std::move(object)) {}

  ax::Status copyAttributeValue(std::string_view name, ax::Value& value) const override;
  ax::Status copyMultipleAttributeValues(std::span<const std::string_view> names,
                                         std::vector<ax::AttributeValue>& values) const override;
  ax::Status setAttributeValue(std::string_view name, const ax::Value& value) const override;
  ax::Status performAction(std::string_view action) const override;
  // The bus has one timeout for every call; this sets it.
  ax::Status setMessagingTimeout(float seconds) const override;
  bool isSame(const ax::ElementHandle& other) const override;
  // Collection.GetMatches on the object attribute "id", at most 256 matches; notImplemented when
  // the reply may not hold them all, so that the caller walks the tree instead.
  ax::Status copyDescendantsWithIdentifier(std::string_view identifier, std::vector<ax::Element>& found) const override;

  const ObjectRef& object() const { return object_; }

 private:
  ax::Element element(ObjectRef object) const;
  ax::Status readStates(std::vector<std::uint32_t>& states) const;
  // Requires the keyboard focus on this element, then sends the key events.
  ax::Status typeText(const std::string& text) const;
  // Success when this element holds the keyboard focus; declined otherwise.
  ax::Status requireFocus() const;
  // Control+A, then Delete: to whatever holds the focus.
  ax::Status selectAllAndDelete() const;
  // Waits until the text reads back as `text`.
  ax::Status awaitText(const std::string& text) const;
  ax::Status pressReturn() const;

  std::shared_ptr<Bus> bus_;
  ObjectRef object_;
};

}  // namespace quillow::atspi
