#include "ax/application.h"
#include "ax/attributes.h"
#include "base/failure.h"
#include "browser/windows.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void windowsCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const auto windows = *windowsWithMain(application).answer();  // never a shortened list
  Json result = Json::array();
  for (const BrowserWindow& window : windows) {
    result.push_back({{"uuid", window.uuid}, {"isMain", window.isMain == true}});
  }
  output(result, context.outputFd);
}

void raiseCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  window.setAttributeValue("AXMain", true);  // a refusal does not stop the raise
  ax::requireDone(window.performAction("AXRaise"));
  output(Json::object(), context.outputFd);
}

}  // namespace quillow
