#include <algorithm>

#include "ax/application.h"
#include "ax/attributes.h"
#include "ax/search.h"
#include "base/failure.h"
#include "browser/menu.h"
#include "browser/tabs.h"
#include "browser/windows.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void newTabCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  const auto item = newTabItem(application).answer();
  if (!item) fail(Failure::notFound);

  // A window whose tab bar lists no buttons shows one tab.
  const std::size_t baseline = std::max<std::size_t>(tabButtons(window).answer()->size(), 1);
  // A press that goes unanswered may still open the tab: the wait decides.
  if (ax::actionOutcome(item->performAction("AXPress")) == ax::ActionOutcome::refused) fail(Failure::failed);
  ax::waitFor(options.timeout, [&]() -> std::optional<bool> {
    const auto buttons = tabButtons(window);  // unanswered: not yet
    if (buttons && buttons->size() > baseline) return true;
    return std::nullopt;
  });
  output(Json::object(), context.outputFd);
}

void loadUrlCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  const auto field = addressField(window).answer();
  if (!field) fail(Failure::notFound);
  field->setAttributeValue("AXFocused", true);  // a refused focus does not stop the load
  ax::requireDone(field->setAttributeValue("AXValue", options.positional[1]));
  ax::requireDone(field->performAction("AXConfirm"));
  output(Json::object(), context.outputFd);
}

}  // namespace quillow
