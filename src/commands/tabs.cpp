#include <algorithm>

#include "ax/search.h"
#include "base/failure.h"
#include "browser/model.h"
#include "browser/typed_field.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {

void newTabCommand(const Options& options, Context& context) {
  const Browser browser = openBrowser(context.platform, options.bundleId);
  const ax::Element window = browserWindow(browser.model, browser.application, options.positional[0]);
  const auto control = browser.model.newTabControl(browser.application, window).answer();
  if (!control) fail(Failure::notFound);

  // A window whose tab bar lists no tabs shows one.
  const auto tabCount = [&] { return browser.model.tabBar(window); };
  const std::size_t baseline = std::max<std::size_t>(tabCount().answer()->buttons.size(), 1);
  // A press that goes unanswered may still open the tab: the wait decides.
  if (ax::actionOutcome(control->press()) == ax::ActionOutcome::refused) fail(Failure::failed);
  ax::waitFor(options.timeout, [&]() -> std::optional<bool> {
    const auto bar = tabCount();  // unanswered: not yet
    if (bar && bar->buttons.size() > baseline) return true;
    return std::nullopt;
  });
  output(Json::object(), context.outputFd);
}

void loadUrlCommand(const Options& options, Context& context) {
  const Browser browser = openBrowser(context.platform, options.bundleId);
  // Where no typed key would reach the browser, nothing is done at all, not even the raise.
  if (const ax::Typing typing = context.platform.typing(options.bundleId); typing.typesKeys && typing.problem) {
    fail(Failure::failed, std::string(kNoKeysReason));
  }
  // Another run that types, or raises its window to type, would take the keyboard from this one.
  if (!context.platform.takeTypingTurn(options.bundleId)) fail(Failure::timedOut);
  // Before the window is raised: a desktop that asks the user shows a dialog, which holds the
  // focus while it is open.
  if (auto refusal = context.platform.readyKeys(options.bundleId, options.timeout)) {
    fail(refusal->timedOut ? Failure::timedOut : Failure::failed, std::move(refusal->reason));
  }
  const ax::Element window = browserWindow(browser.model, browser.application, options.positional[0]);
  browser.model.load(window, options.positional[1], options.timeout);
  output(Json::object(), context.outputFd);
}

}  // namespace quillow
