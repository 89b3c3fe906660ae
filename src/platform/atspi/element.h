#pragma once

#include <memory>

#include "ax/platform.h"
#include "platform/atspi/bus.h"
#include "platform/atspi/typing.h"

namespace quillow::atspi {

// An element on the accessibility bus, answering the accessibility interface's requests with
// AT-SPI2 calls. The names it answers:
//
// read   "AXChildren"    the children (GetChildren)
//        "AXWindows"     the same: an application's children are its windows
//        "AXIdentifier"  the object attribute "id" (GetAttributes); absent without one
//        "AXClass"       the object attribute "class"; absent without one
//        "AXTag"         the object attribute "tag": the HTML or XUL element a node stands for,
//                        which a web page's nodes always have; absent without one
//        "AXPositionInSet" the object attribute "posinset" (a menu item's place), as text
//        "AXHidden"      whether the object attribute "hidden" is "true"
//        "AXProfiles"    on an application: its profiles as its own record names them, as
//                        JSON (see profiles.h); absent where it keeps no such record
//        "AXRole"        the role's name, such as "frame" or "page tab" (GetRoleName)
//        "AXTitle"       the accessible name
//        "AXValue"       the whole text of the Text interface; absent without it
//        "AXDocumentURL" the address of a document (its Document attribute "DocURL", or "URI")
//        "AXFocused"     whether the state set holds "focused"
//        "AXMain"        whether the state set holds "active": a window is the active one
//        "AXStale"       whether the state set holds "stale": the application has not yet
//                        set the object up (a window that has just appeared offers no action)
//        "AXExpanded"    whether the state set holds "expanded": a menu that is open
//        "AXDefunct"     whether the state set holds "defunct": the object is gone
//        "AXRaisable"    whether "AXRaise" can work on this window, found without raising it
//        "AXParent"      the parent, within the same application (absent for its root)
//        "AXReference"   where the object lives: its application's unique bus name and its
//                        path, as "<bus name><path>"; the same for every client while the
//                        application runs, and read without a message
// write  "AXFocused"     true: Component.GrabFocus
//        "AXValue"       text, typed as a person would, and only into this element while it
//                        holds the focus in the active window (see typing.h): emptied, read back
//                        empty, typed a character at a time, read back exact. Refused when keys
//                        would go elsewhere, or the read-back does not come within the run;
//                        keysUnavailable in a session where keys reach no window
// action "AXConfirm"     the Return key, typed the same way; done once the element has given
//                        the focus away, or the run's time is up
//        "AXCancel"      the Escape key, typed the same way
//        "AXRaise"       on a window: makes it the active one, through the X server where it can
//                        (see raise.h), else by the window's own "click"
//        any other       the AT-SPI2 action of that name ("press", "click", ...)
//
// An element that holds several of these reads them in as few calls as it can: the state set
// is read once for "AXFocused", "AXMain", "AXStale", "AXExpanded" and "AXDefunct", the object
// attributes once for "AXIdentifier", "AXClass", "AXTag" and "AXPositionInSet".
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
  // The typist for this element, made on first use; null with the status when there is none.
  Typist* typist(ax::Status& status) const;
  ax::Status confirm() const;
  // Whether the element offers the action: `value` set to a Boolean on success.
  ax::Status hasAction(std::string_view action, ax::Value& value) const;
  ax::Status raise() const;

  std::shared_ptr<Bus> bus_;
  ObjectRef object_;
  mutable std::unique_ptr<Typist> typist_;
};

}  // namespace quillow::atspi
