#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"
#include "ax/read.h"

namespace quillow {

// A browser window and the UUID it publishes in its identifier ("SafariWindow?UUID=...").
struct BrowserWindow {
  ax::Element element;
  std::string uuid;  // exactly as published: not validated, folded or decoded
  // "AXMain", when the listing was asked to read it (absent otherwise).
  ax::Read<bool> isMain = ax::Read<bool>::absent();
};

// The windows of "AXWindows" that carry a UUID, in the browser's order, and whether that is all
// of them: `complete` is false when the list itself or a window's identifier went unanswered.
struct BrowserWindows {
  std::vector<BrowserWindow> windows;
  bool complete = true;
};

// Whether `browserWindows` also reads each window's "AXMain", in the same message as its
// identifier.
enum class WithMain { no, yes };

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
