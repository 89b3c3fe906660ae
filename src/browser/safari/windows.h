#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"
#include "ax/read.h"
#include "browser/model.h"

namespace quillow {

// The browser's windows; windows without a usable identifier are left out. Never throws but
// Failure::notTrusted.
BrowserWindows browserWindows(const ax::Element& application, WithMain withMain = WithMain::no);

// The browser's windows with their "AXMain", as "windows" lists them. No answer when the list,
// a window's identifier or a window's "AXMain" went unanswered: the list is never shortened.
ax::Read<std::vector<BrowserWindow>> windowsWithMain(const ax::Element& application);

// The element of the first window whose UUID equals `uuid`. Throws Failure::notFound when no
// window carries it, and Failure::timedOut when none was found but not every window answered.
ax::Element browserWindow(const ax::Element& application, std::string_view uuid);

// The window's close button ("AXCloseButton"); absent when it has none.
ax::Read<ax::Element> closeButton(const ax::Element& window);

}  // namespace quillow
