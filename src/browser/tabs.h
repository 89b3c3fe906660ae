#pragma once

#include <vector>

#include "ax/platform.h"
#include "ax/read.h"

namespace quillow {

// The children with subrole "AXTabButton" of the window's direct children named "TabBar", tab
// bar by tab bar; empty when there is none. No answer when any of those reads went unanswered:
// a count is never taken from part of the tab bar.
ax::Read<std::vector<ax::Element>> tabButtons(const ax::Element& window);

// The first element within six levels below the window whose identifier is
// "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD"; absent when there is none.
ax::Read<ax::Element> addressField(const ax::Element& window);

}  // namespace quillow
