/*
 * Wraps an accessibility element reference so that the core can read, write and act on it without
 * seeing Core Foundation types. Each request follows the same path: refuse an empty element,
 * convert the names and values, call the interface, then pass its error code up or convert the
 * answer. Conversion is shared with cf_value, which in turn calls axElement() for elements found
 * inside values. The handle's only state is the reference it owns.
 */
#include "platform/macos/ax_element.h"

#include <memory>
#include <utility>

#include "platform/macos/cf_string.h"
#include "platform/macos/cf_value.h"

namespace quillow::ax {
namespace {

// AXError is a signed 32-bit code, passed up unchanged.
Status toStatus(AXError error) { return static_cast<Status>(error); }

class AxElementHandle final : public ElementHandle {
 public:
  explicit AxElementHandle(CfRef<AXUIElementRef> element) : element_(std::move(element)) {}

  Status copyAttributeValue(std::string_view name, Value& value) const override {
    if (!element_) return status::invalidElement;
    const CfRef<CFStringRef> attribute = cfString(name);
    // cfString() gives an empty owner for invalid UTF-8, so such a name is refused before the
    // application is contacted.
    if (!attribute) return status::illegalArgument;
    CFTypeRef copied = nullptr;
    const AXError error = AXUIElementCopyAttributeValue(element_.get(), attribute.get(), &copied);
    // Only a success hands over ownership; whatever a failure left in `copied` is not ours.
    if (error != kAXErrorSuccess) return toStatus(error);
    // Owned before the conversion, so the copy is released even if converting it throws.
    // valueFromCf() copies or retains what it keeps.
    const CfRef<CFTypeRef> owned = CfRef<CFTypeRef>::adopt(copied);
    value = valueFromCf(owned.get());
    return status::success;
  }

  Status copyMultipleAttributeValues(std::span<const std::string_view> names,
                                     std::vector<AttributeValue>& values) const override {
    if (!element_) return status::invalidElement;
    const auto count = static_cast<CFIndex>(names.size());
    const CfRef<CFMutableArrayRef> attributes =
        CfRef<CFMutableArrayRef>::adopt(CFArrayCreateMutable(kCFAllocatorDefault, count, &kCFTypeArrayCallBacks));
    if (!attributes) return status::illegalArgument;
    for (std::string_view name : names) {
      const CfRef<CFStringRef> attribute = cfString(name);
      if (!attribute) return status::illegalArgument;
      CFArrayAppendValue(attributes.get(), attribute.get());  // the array retains its own reference
    }
    CFArrayRef copied = nullptr;
    // No options: an attribute's error comes back in its place instead of ending the read.
    const AXError error = AXUIElementCopyMultipleAttributeValues(element_.get(), attributes.get(), 0, &copied);
    // Only a success hands over ownership.
    if (error != kAXErrorSuccess) return toStatus(error);
    const CfRef<CFArrayRef> owned = CfRef<CFArrayRef>::adopt(copied);
    // A success without an array is treated as unanswered, because CFArrayGetCount() must not be
    // given NULL.
    if (!owned) return status::cannotComplete;
    // Cleared only once there is an answer: every error return above leaves the caller's values as
    // they were.
    values.clear();
    // The loop is bounded by the answer's own count, not by the number of names, so it cannot read
    // past the array. With three names of which the second fails, three entries come back and the
    // second carries the error.
    const CFIndex answered = CFArrayGetCount(owned.get());
    for (CFIndex i = 0; i < answered; ++i) {
      // Entries are borrowed from the array; what is kept is retained by attributeValueFromCf.
      values.push_back(attributeValueFromCf(CFArrayGetValueAtIndex(owned.get(), i)));
    }
    return status::success;
  }

  Status setAttributeValue(std::string_view name, const Value& value) const override {
    if (!element_) return status::invalidElement;
    const CfRef<CFStringRef> attribute = cfString(name);
    // cfValue() converts only text and Booleans, so writing an element or a list ends in
    // illegalArgument here.
    const CfRef<CFTypeRef> written = cfValue(value);
    if (!attribute || !written) return status::illegalArgument;
    return toStatus(AXUIElementSetAttributeValue(element_.get(), attribute.get(), written.get()));
  }

  Status performAction(std::string_view action) const override {
    if (!element_) return status::invalidElement;
    const CfRef<CFStringRef> name = cfString(action);
    if (!name) return status::illegalArgument;
    return toStatus(AXUIElementPerformAction(element_.get(), name.get()));
  }

  Status setMessagingTimeout(float seconds) const override {
    if (!element_) return status::invalidElement;
    return toStatus(AXUIElementSetMessagingTimeout(element_.get(), seconds));
  }

  bool isSame(const ElementHandle& other) const override {
    // A handle of another class, such as one from another platform layer, is never the same
    // element.
    const auto* that = dynamic_cast<const AxElementHandle*>(&other);
    if (that == nullptr) return false;
    // CFEqual() must not be given NULL, so an empty handle equals only itself; two separate empty
    // handles differ.
    if (!element_ || !that->element_) return this == that;
    // Compares what the references stand for, not their addresses: separate reads can give
    // different objects for one and the same element.
    return CFEqual(element_.get(), that->element_.get()) != 0;
  }

 private:
  CfRef<AXUIElementRef> element_;
};

}  // namespace

Element axElement(CfRef<AXUIElementRef> element) {
  // Ownership moves into the shared handle, so the reference is neither retained nor released on
  // the way.
  return Element(std::make_shared<AxElementHandle>(std::move(element)));
}

}  // namespace quillow::ax
