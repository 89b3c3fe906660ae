#include "browser/windows.h"

#include "ax/attributes.h"
#include "browser/identifier.h"
#include "browser/text.h"
#include "base/failure.h"

namespace quillow {

std::vector<BrowserWindow> browserWindows(const ax::Element& application) {
  std::vector<BrowserWindow> windows;
  const auto elements = ax::attribute<std::vector<ax::Element>>(application, "AXWindows");
  if (!elements) return windows;
  for (const ax::Element& element : *elements) {
    const SplitIdentifier split = splitIdentifier(ax::identifier(element));
    if (!text::equal(split.name, "SafariWindow")) continue;
    if (const std::string* uuid = split.query.find("UUID")) windows.push_back({element, *uuid});
  }
  return windows;
}

ax::Element browserWindow(const ax::Element& application, std::string_view uuid) {
  for (BrowserWindow& window : browserWindows(application)) {
    if (text::equal(window.uuid, uuid)) return std::move(window.element);
  }
  fail(Failure::notFound);
}

}  // namespace quillow
