#pragma once

#include <optional>
#include <vector>

#include "ax/platform.h"

namespace quillow {

// The children with subrole "AXTabButton" of the window's direct children named "TabBar", tab
// bar by tab bar. Never fails; empty when none is readable.
std::vector<ax::Element> tabButtons(const ax::Element& window);

// The first element within six levels below the window whose identifier is
// "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD"; absent when there is none.
std::optional<ax::Element> addressField(const ax::Element& window);

}  // namespace quillow
