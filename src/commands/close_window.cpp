#include "ax/application.h"
#include "ax/attributes.h"
#include "base/failure.h"
#include "browser/tabs.h"
#include "browser/windows.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

// True when the window shows at most one tab and an empty address field. Everything it
// depends on must have been read: an unanswered read throws Failure::timedOut.
bool isBlank(const ax::Element& window) {
  if (tabButtons(window).answer()->size() > 1) return false;
  const auto field = addressField(window).answer();
  if (!field) return false;
  const auto value = ax::attribute<std::string>(*field, "AXValue").answer();
  return !value || value->empty();
}

bool closeIfBlank(const ax::Element& window) {
  if (!isBlank(window)) return false;
  const auto button = closeButton(window).answer();
  if (!button) return false;
  switch (ax::actionOutcome(button->performAction("AXPress"))) {
    case ax::ActionOutcome::done: return true;
    case ax::ActionOutcome::refused: return false;
    case ax::ActionOutcome::noAnswer: break;
  }
  fail(Failure::timedOut);  // the window may or may not be closing
}

}  // namespace

void closeWindowIfBlankCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  output(Json{{"closed", closeIfBlank(window)}}, context.outputFd);
}

}  // namespace quillow
