#include <algorithm>

#include "ax/application.h"
#include "ax/attributes.h"
#include "ax/search.h"
#include "browser/tabs.h"
#include "browser/text.h"
#include "browser/windows.h"
#include "base/failure.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void newTabCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  const auto menuBar = ax::elementAttribute(application, "AXMenuBar");
  if (!menuBar) fail(Failure::notFound);
  const auto newTab = ax::findDescendant(*menuBar, 3, [](const ax::Element& element) {
    return text::equal(ax::identifier(element), "NewTab");
  });
  if (!newTab) fail(Failure::notFound);

  // A window whose tab bar lists no buttons shows one tab.
  const std::size_t baseline = std::max<std::size_t>(tabButtons(window).size(), 1);
  if (newTab->performAction("AXPress") != ax::status::success) fail(Failure::failed);
  ax::waitFor(options.timeout, [&]() -> std::optional<bool> {
    if (tabButtons(window).size() > baseline) return true;
    return std::nullopt;
  });
  output(Json::object(), context.outputFd);
}

void loadUrlCommand(const Options& options, Context& context) {
  const ax::Element application = ax::safariApplication(context.platform, options.bundleId);
  const ax::Element window = browserWindow(application, options.positional[0]);
  const auto field = addressField(window);
  if (!field) fail(Failure::notFound);
  field->setAttributeValue("AXFocused", true);  // a refused focus does not stop the load
  if (field->setAttributeValue("AXValue", options.positional[1]) != ax::status::success) {
    fail(Failure::failed);
  }
  if (field->performAction("AXConfirm") != ax::status::success) fail(Failure::failed);
  output(Json::object(), context.outputFd);
}

}  // namespace quillow
