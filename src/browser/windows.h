#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"

namespace quillow {

// A browser window and the UUID it publishes in its identifier ("SafariWindow?UUID=...").
struct BrowserWindow {
  ax::Element element;
  std::string uuid;  // exactly as published: not validated, folded or decoded
};

// The windows of "AXWindows" that carry a UUID, in the browser's order. Never fails; windows
// without a usable identifier are left out.
std::vector<BrowserWindow> browserWindows(const ax::Element& application);

// The element of the first window whose UUID equals `uuid`; throws Failure::notFound.
ax::Element browserWindow(const ax::Element& application, std::string_view uuid);

}  // namespace quillow
