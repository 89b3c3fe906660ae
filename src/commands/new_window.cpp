#include <algorithm>

#include "ax/application.h"
#include "ax/search.h"
#include "browser/menu.h"
#include "browser/text.h"
#include "browser/windows.h"
#include "base/failure.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void newWindowMenuItemsCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  Json result = Json::array();
  for (const NewWindowMenuItem& item : newWindowMenuItems(application)) {
    result.push_back({{"identifier", item.identifier},
                      {"profileName", item.profileName},
                      {"isDefaultProfile", item.isDefaultProfile}});
  }
  output(result, context.outputFd);
}

void newWindowCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const auto items = newWindowMenuItems(application);
  const auto chosen = std::find_if(items.begin(), items.end(), [&](const NewWindowMenuItem& item) {
    return text::equal(item.identifier, options.positional[0]);
  });
  if (chosen == items.end()) fail(Failure::notFound);

  std::vector<std::string> known;
  for (BrowserWindow& window : browserWindows(application)) known.push_back(std::move(window.uuid));
  const auto isKnown = [&](const std::string& uuid) {
    return std::any_of(known.begin(), known.end(), [&](const std::string& k) { return text::equal(k, uuid); });
  };

  if (chosen->element.performAction("AXPress") != ax::status::success) fail(Failure::failed);
  const std::string uuid = ax::waitFor(options.timeout, [&]() -> std::optional<std::string> {
    for (BrowserWindow& window : browserWindows(application)) {
      if (!isKnown(window.uuid)) return std::move(window.uuid);
    }
    return std::nullopt;
  });
  output(Json{{"uuid", uuid}}, context.outputFd);
}

}  // namespace quillow
