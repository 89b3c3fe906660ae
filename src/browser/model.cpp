/*
 * Chooses the browser model from the running application's name and builds two window queries on
 * top of it. They treat an incomplete listing differently: windowsWithMain gives up the whole
 * list, while browserWindow still accepts a match and lets the gap decide which failure is thrown.
 */
#include "browser/model.h"

#include "base/failure.h"
#include "browser/chromium/model.h"
#include "browser/firefox/model.h"
#include "browser/safari/model.h"
#include "browser/text.h"

namespace quillow {

const BrowserModel& modelFor(const ax::RunningApplication& instance) {
  // Static, so the returned references, including the one kept in Browser, stay valid after the
  // call.
  static const firefox::FirefoxModel firefox;
  static const chromium::ChromiumModel chromium;
  static const safari::SafariModel safari;
  if (instance.name == "Firefox") return firefox;
  if (instance.name == "Chromium") return chromium;
  return safari;
}

Browser openBrowser(ax::Platform& platform, std::string_view bundleId) {
  ax::Application application = ax::safariApplication(platform, bundleId);
  return {std::move(application.element), modelFor(application.instance)};
}

ax::Read<std::vector<BrowserWindow>> windowsWithMain(const BrowserModel& model, const ax::Element& application) {
  BrowserWindows listed = model.windows(application, WithMain::yes);
  if (!listed.complete) return ax::Read<std::vector<BrowserWindow>>::noAnswer();
  for (const BrowserWindow& window : listed.windows) {
    // One unanswered window discards the list, since a caller could otherwise take it for a window
    // that is not main.
    if (!window.isMain.answered()) return ax::Read<std::vector<BrowserWindow>>::noAnswer();
  }
  return std::move(listed.windows);
}

ax::Element browserWindow(const BrowserModel& model, const ax::Element& application, std::string_view uuid) {
  BrowserWindows listed = model.windows(application, WithMain::no);
  for (BrowserWindow& window : listed.windows) {
    if (text::equal(window.uuid, uuid)) return std::move(window.element);
  }
  // A window that did not answer may be the one asked for.
  fail(listed.complete ? Failure::notFound : Failure::timedOut);
}

}  // namespace quillow
