#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include "ax/platform.h"
#include "platform/macos/cf_ref.h"

namespace quillow::ax {

// An element that owns `element` and reaches the application through the accessibility
// interface. An empty owner gives an element that answers every request with invalidElement.
Element axElement(CfRef<AXUIElementRef> element);

}  // namespace quillow::ax
