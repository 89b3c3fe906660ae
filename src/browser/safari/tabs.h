#pragma once

#include <vector>

#include "ax/platform.h"
#include "ax/read.h"
#include "browser/model.h"

namespace quillow {

// The children with subrole "AXTabButton" of the window's direct children named "TabBar", and
// whether there is any such child. No answer when any of those reads went unanswered: a count
// is never taken from part of the tab bar.
ax::Read<TabBar> tabBar(const ax::Element& window);

// The buttons of `tabBar`; empty when there is none.
ax::Read<std::vector<ax::Element>> tabButtons(const ax::Element& window);

// The first element within six levels below the window whose identifier is
// "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD"; absent when there is none.
ax::Read<ax::Element> addressField(const ax::Element& window);

}  // namespace quillow
