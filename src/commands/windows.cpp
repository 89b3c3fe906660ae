/*
 * Each command opens the browser that the options name, works on the model it gets, and writes one
 * JSON value to the context's output descriptor.
 */
#include "base/failure.h"
#include "browser/model.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void windowsCommand(const Options& options, Context& context) {
  const Browser browser = openBrowser(context.platform, options.bundleId);
  const auto windows = *windowsWithMain(browser.model, browser.application).answer();  // never a shortened list
  Json result = Json::array();
  for (const BrowserWindow& window : windows) {
    // Anything that does not compare equal to true is printed as false.
    result.push_back({{"uuid", window.uuid}, {"isMain", window.isMain == true}});
  }
  output(result, context.outputFd);
}

void raiseCommand(const Options& options, Context& context) {
  const Browser browser = openBrowser(context.platform, options.bundleId);
  const ax::Element window = browserWindow(browser.model, browser.application, options.positional[0]);
  browser.model.raise(window, options.timeout);
  // Nothing to report: the empty object is printed only after raise returns.
  output(Json::object(), context.outputFd);
}

}  // namespace quillow
