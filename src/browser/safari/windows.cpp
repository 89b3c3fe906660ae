/*
 * Lists the windows under an application's "AXWindows" that publish a UUID in their identifier,
 * and records whether every identifier was answered. Requests for "AXMain" across all windows, or
 * for one window by UUID, go to overloads that take a `SafariModel`; only the listing and the
 * close button are handled here.
 */
#include "browser/safari/windows.h"

#include "ax/attributes.h"
#include "base/failure.h"
#include "browser/safari/identifier.h"
#include "browser/safari/model.h"
#include "browser/text.h"

namespace quillow {
namespace {

// The UUID published in a window identifier, or null.
const std::string* publishedUuid(const SplitIdentifier& split) {
  if (!text::equal(split.name, "SafariWindow")) return nullptr;
  return split.query.find("UUID");
}

}  // namespace

BrowserWindows browserWindows(const ax::Element& application, WithMain withMain) {
  BrowserWindows listed;
  const auto elements = ax::attribute<std::vector<ax::Element>>(application, "AXWindows");
  if (!elements.answered()) listed.complete = false;
  if (!elements) return listed;
  for (const ax::Element& element : *elements) {
    ax::Read<std::string> id = ax::Read<std::string>::noAnswer();
    ax::Read<bool> isMain = ax::Read<bool>::absent();
    if (withMain == WithMain::yes) {
      // One call reads both attributes, and read[0] and read[1] follow the order of the names
      // given here.
      auto read = ax::attributes(element, {"AXIdentifier", "AXMain"});
      id = ax::asIdentifier(std::move(read[0]));
      isMain = ax::as<bool>(std::move(read[1]));
    } else {
      id = ax::identifier(element);
    }
    // A window that gives no answer is skipped instead of ending the listing; `complete` tells the
    // caller about the gap.
    if (!id.answered()) {
      listed.complete = false;
      continue;
    }
    const SplitIdentifier split = splitIdentifier(*id);
    if (const std::string* uuid = publishedUuid(split)) listed.windows.push_back({element, *uuid, std::move(isMain)});
  }
  return listed;
}

ax::Read<std::vector<BrowserWindow>> windowsWithMain(const ax::Element& application) {
  return windowsWithMain(safari::SafariModel(), application);
}

ax::Element browserWindow(const ax::Element& application, std::string_view uuid) {
  return browserWindow(safari::SafariModel(), application, uuid);
}

ax::Read<ax::Element> closeButton(const ax::Element& window) {
  return ax::elementAttribute(window, "AXCloseButton");
}

}  // namespace quillow
