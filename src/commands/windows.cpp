#include "ax/application.h"
#include "ax/attributes.h"
#include "browser/windows.h"
#include "base/failure.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void windowsCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  Json result = Json::array();
  for (const BrowserWindow& window : browserWindows(application)) {
    const bool isMain = ax::attribute<bool>(window.element, "AXMain").value_or(false);
    result.push_back({{"uuid", window.uuid}, {"isMain", isMain}});
  }
  output(result, context.outputFd);
}

void raiseCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  window.setAttributeValue("AXMain", true);  // a refusal does not stop the raise
  if (window.performAction("AXRaise") != ax::status::success) fail(Failure::failed);
  output(Json::object(), context.outputFd);
}

}  // namespace quillow
