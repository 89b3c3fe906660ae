/*
 * Reads an application's "AXWindows" and keeps the windows whose identifier carries a UUID.
 * `browserWindows` notes gaps in `complete` and still returns what it found; `windowsWithMain`
 * turns a gap into no answer, and `browserWindow` uses it to choose the failure when its search
 * finds nothing.
 */
#include "browser/windows.h"

#include "ax/attributes.h"
#include "base/failure.h"
#include "browser/identifier.h"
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
  // A list that was answered but holds no value gives an empty listing that still counts as
  // complete.
  if (!elements) return listed;
  for (const ax::Element& element : *elements) {
    ax::Read<std::string> id = ax::Read<std::string>::noAnswer();
    ax::Read<bool> isMain = ax::Read<bool>::absent();
    if (withMain == WithMain::yes) {
      auto read = ax::attributes(element, {"AXIdentifier", "AXMain"});
      id = ax::asIdentifier(std::move(read[0]));
      isMain = ax::as<bool>(std::move(read[1]));
    } else {
      id = ax::identifier(element);
    }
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
  BrowserWindows listed = browserWindows(application, WithMain::yes);
  if (!listed.complete) return ax::Read<std::vector<BrowserWindow>>::noAnswer();
  // An unanswered "AXMain" does not clear `complete`, so it has to be checked here window by
  // window.
  for (const BrowserWindow& window : listed.windows) {
    if (!window.isMain.answered()) return ax::Read<std::vector<BrowserWindow>>::noAnswer();
  }
  return std::move(listed.windows);
}

ax::Element browserWindow(const ax::Element& application, std::string_view uuid) {
  BrowserWindows listed = browserWindows(application);
  for (BrowserWindow& window : listed.windows) {
    // A match is returned even from an incomplete listing; if two listed windows share a UUID, the
    // earlier one wins.
    if (text::equal(window.uuid, uuid)) return std::move(window.element);
  }
  // A window that did not answer may be the one asked for.
  fail(listed.complete ? Failure::notFound : Failure::timedOut);
}

ax::Read<ax::Element> closeButton(const ax::Element& window) {
  return ax::elementAttribute(window, "AXCloseButton");
}

}  // namespace quillow
