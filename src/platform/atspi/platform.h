#pragma once

#include <memory>

#include "ax/platform.h"

namespace quillow::ax {

// The accessibility interface of the user's desktop session on Linux: the AT-SPI2 accessibility
// bus, where browsers such as Firefox publish their interface (see element.h for what an element
// answers). Trusted when the bus can be reached and accessibility is switched on. A bundle
// identifier names an application by the name it publishes there ("org.mozilla.firefox" is
// "Firefox"); for an identifier it does not know, nothing is asked of the bus.
std::unique_ptr<Platform> atspiPlatform();

}  // namespace quillow::ax
