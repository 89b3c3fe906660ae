#include <algorithm>

#include "ax/search.h"
#include "base/failure.h"
#include "browser/model.h"
#include "browser/text.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void newWindowMenuItemsCommand(const Options& options, Context& context) {
  const Browser browser = openBrowser(context.platform, options.bundleId);
  const auto items = *browser.model.newWindowMenuItems(browser.application, options.timeout).answer();
  Json result = Json::array();
  for (const NewWindowMenuItem& item : items) {
    result.push_back({{"identifier", item.identifier},
                      {"profileName", item.profileName},
                      {"isDefaultProfile", item.isDefaultProfile}});
  }
  output(result, context.outputFd);
}

void newWindowCommand(const Options& options, Context& context) {
  const Browser browser = openBrowser(context.platform, options.bundleId);
  const auto items = *browser.model.newWindowMenuItems(browser.application, options.timeout).answer();
  const auto chosen = std::find_if(items.begin(), items.end(), [&](const NewWindowMenuItem& item) {
    return text::equal(item.identifier, options.positional[0]);
  });
  if (chosen == items.end()) fail(Failure::notFound);

  // Every window open before the press must be known, or an old one could pass for the new one.
  BrowserWindows before = browser.model.windows(browser.application, WithMain::no);
  if (!before.complete) fail(Failure::timedOut);
  std::vector<std::string> known;
  for (BrowserWindow& window : before.windows) known.push_back(std::move(window.uuid));
  const auto isKnown = [&](const std::string& uuid) {
    return std::any_of(known.begin(), known.end(), [&](const std::string& k) { return text::equal(k, uuid); });
  };

  // A press that goes unanswered often opens the window all the same: the wait decides.
  if (ax::actionOutcome(browser.model.openWindow(*chosen, browser.application, options.timeout)) ==
      ax::ActionOutcome::refused) {
    fail(Failure::failed);
  }
  const std::string uuid = ax::waitFor(options.timeout, [&]() -> std::optional<std::string> {
    // Windows that did not answer are left out of the listing, so never taken as new.
    for (BrowserWindow& window : browser.model.windows(browser.application, WithMain::no).windows) {
      if (!isKnown(window.uuid)) return std::move(window.uuid);
    }
    return std::nullopt;
  });
  output(Json{{"uuid", uuid}}, context.outputFd);
}

}  // namespace quillow
