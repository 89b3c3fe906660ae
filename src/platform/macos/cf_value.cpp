/*
 * Converts attribute values in both directions, choosing the conversion by the run-time type of
 * the value. Reading accepts every kind: a single value goes to valueFromCf(), while entries of a
 * multiple read pass through attributeValueFromCf() first, which separates errors and missing
 * values from real ones. Writing is narrower and covers only text and Booleans.
 */
#include "platform/macos/cf_value.h"

#include <ApplicationServices/ApplicationServices.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/macos/ax_element.h"
#include "platform/macos/cf_string.h"

namespace quillow::ax {
namespace {

std::vector<Element> elementsFromArray(CFArrayRef array) {
  std::vector<Element> elements;
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) {
    // Entries are borrowed from the array, which the caller releases: retain what is kept.
    const CFTypeRef entry = CFArrayGetValueAtIndex(array, i);
    // NULL is tested first because CFGetTypeID() crashes on it, and the type test is what makes
    // the cast below valid. An array of element, string, element gives two elements, so positions
    // can shift.
    if (entry == nullptr || CFGetTypeID(entry) != AXUIElementGetTypeID()) continue;
    elements.push_back(
        axElement(CfRef<AXUIElementRef>::retain(static_cast<AXUIElementRef>(entry))));
  }
  return elements;
}

// Only for diagnostics: nothing in the core reads these values.
OtherValue describe(CFTypeRef value) {
  // A Copy call, so the result is ours to release. If there is no description, utf8String()
  // returns nothing and the fixed text is used.
  const CfRef<CFStringRef> description = CfRef<CFStringRef>::adopt(CFCopyDescription(value));
  std::optional<std::string> text = utf8String(description.get());
  return OtherValue{text ? std::move(*text) : std::string("(value of another kind)")};
}

}  // namespace

Value valueFromCf(CFTypeRef value) {
  if (value == nullptr) return std::monostate{};
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) {
    std::optional<std::string> text = utf8String(static_cast<CFStringRef>(value));
    if (!text) return OtherValue{"(text not convertible to UTF-8)"};
    return std::move(*text);
  }
  // The comparison makes a C++ bool of Core Foundation's Boolean, which is an unsigned char.
  if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
  if (type == AXUIElementGetTypeID()) {
    return axElement(CfRef<AXUIElementRef>::retain(static_cast<AXUIElementRef>(value)));
  }
  if (type == CFArrayGetTypeID()) return elementsFromArray(static_cast<CFArrayRef>(value));
  return describe(value);
}

AttributeValue attributeValueFromCf(CFTypeRef entry) {
  if (entry == nullptr || CFGetTypeID(entry) == CFNullGetTypeID()) return {status::noValue, {}};
  if (CFGetTypeID(entry) == AXValueGetTypeID()) {
    const auto wrapped = static_cast<AXValueRef>(entry);
    AXError error = kAXErrorSuccess;
    // An AXValue can also wrap a point, size or range. Those fall through to valueFromCf() and
    // come back as a success holding an OtherValue.
    if (AXValueGetType(wrapped) == kAXValueTypeAXError && AXValueGetValue(wrapped, kAXValueTypeAXError, &error)) {
      return {static_cast<Status>(error), {}};
    }
  }
  return {status::success, valueFromCf(entry)};
}

CfRef<CFTypeRef> cfValue(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return cfString(*text);
  // The Boolean constants are shared and not ours: retained, so the owner may release them.
  if (const auto* flag = std::get_if<bool>(&value)) {
    return CfRef<CFTypeRef>::retain(*flag ? kCFBooleanTrue : kCFBooleanFalse);
  }
  // An empty owner is how callers learn that this kind cannot be written.
  return {};
}

}  // namespace quillow::ax
