#include "ax/attributes.h"
#include "base/failure.h"
#include "browser/model.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

// True when the window shows at most one tab and an empty address field. Everything it
// depends on must have been read: an unanswered read throws Failure::timedOut.
bool isBlank(const BrowserModel& model, const ax::Element& window) {
  if (model.tabBar(window).answer()->buttons.size() > 1) return false;
  const auto field = model.addressField(window).answer();
  if (!field) return false;
  const auto value = ax::attribute<std::string>(*field, "AXValue").answer();
  return !value || model.isBlankAddress(*value);
}

bool closeIfBlank(const BrowserModel& model, const ax::Element& window) {
  if (!isBlank(model, window)) return false;
  const auto control = model.closeControl(window).answer();
  if (!control) return false;
  switch (ax::actionOutcome(control->press())) {
    case ax::ActionOutcome::done: return true;
    case ax::ActionOutcome::refused: return false;
    case ax::ActionOutcome::noAnswer: break;
  }
  fail(Failure::timedOut);  // the window may or may not be closing
}

}  // namespace

void closeWindowIfBlankCommand(const Options& options, Context& context) {
  const Browser browser = openBrowser(context.platform, options.bundleId);
  const ax::Element window = browserWindow(browser.model, browser.application, options.positional[0]);
  output(Json{{"closed", closeIfBlank(browser.model, window)}}, context.outputFd);
}

}  // namespace quillow
