#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "ax/platform.h"
#include "platform/macos/cf_ref.h"

// Attribute values between Core Foundation and the core's Value. Kinds are told apart by type
// ids compared at run time: the ids may change between system releases.
namespace quillow::ax {

// The value, which stays owned by the caller: a string as text (OtherValue when it cannot be
// converted to UTF-8), a Boolean, an element (retained), an array as its elements (each
// retained; entries that are not elements dropped), anything else as OtherValue, NULL as
// monostate.
Value valueFromCf(CFTypeRef value);

// One entry of the array that AXUIElementCopyMultipleAttributeValues returns, which stays owned
// by the caller: an AXValue of the error type carries that attribute's error, CFNull stands for
// no value, anything else is the attribute's value as `valueFromCf` gives it.
AttributeValue attributeValueFromCf(CFTypeRef entry);

// Text as a new string and a Boolean as kCFBooleanTrue or kCFBooleanFalse, ready to write; an
// empty owner for any other kind and for text that is not valid UTF-8.
CfRef<CFTypeRef> cfValue(const Value& value);

}  // namespace quillow::ax
