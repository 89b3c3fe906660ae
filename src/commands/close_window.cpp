#include "ax/application.h"
#include "ax/attributes.h"
#include "browser/tabs.h"
#include "browser/windows.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

// True when the window shows at most one tab and an empty address field.
bool isBlank(const ax::Element& window) {
  if (tabButtons(window).size() > 1) return false;
  const auto field = addressField(window);
  if (!field) return false;
  return ax::attribute<std::string>(*field, "AXValue").value_or(std::string{}).empty();
}

bool closeIfBlank(const ax::Element& window) {
  if (!isBlank(window)) return false;
  const auto closeButton = ax::elementAttribute(window, "AXCloseButton");
  return closeButton && closeButton->performAction("AXPress") == ax::status::success;
}

}  // namespace

void closeWindowIfBlankCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  output(Json{{"closed", closeIfBlank(window)}}, context.outputFd);
}

}  // namespace quillow
