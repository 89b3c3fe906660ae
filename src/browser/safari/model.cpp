/*
 * Carries out the browser model for Safari by forwarding reads to the free functions for windows,
 * menus and tabs, and by acting through accessibility attributes and actions. Controls found by
 * those reads go through pressed, which attaches the action to perform. The acting methods run
 * their steps in a fixed order and return without checking what the browser then shows, which is
 * why no timeout is used.
 */
#include "browser/safari/model.h"

#include "base/failure.h"
#include "browser/safari/menu.h"
#include "browser/safari/tabs.h"
#include "browser/safari/windows.h"

namespace quillow::safari {
namespace {

constexpr std::string_view kPress = "AXPress";

// A control pressed with "AXPress", or what the read said instead.
ax::Read<Control> pressed(ax::Read<ax::Element> element) {
  // Tested before the emptiness below, so that a browser that did not answer is not reported as
  // lacking the control.
  if (!element.answered()) return ax::Read<Control>::noAnswer();
  if (!element) return ax::Read<Control>::absent();
  return Control{*std::move(element), kPress};
}

}  // namespace

BrowserWindows SafariModel::windows(const ax::Element& application, WithMain withMain) const {
  return browserWindows(application, withMain);
}

ax::Read<ax::Element> SafariModel::menuBar(const ax::Element& application) const {
  // The qualifier is needed: inside the class the plain name finds this method, which hides the
  // free function. The same holds for the other forwarding calls that carry it.
  return quillow::menuBar(application);
}

ax::Read<std::vector<NewWindowMenuItem>> SafariModel::newWindowMenuItems(const ax::Element& application,
                                                                         double /*timeout*/) const {
  return quillow::newWindowMenuItems(application);
}

ax::Read<Control> SafariModel::newTabControl(const ax::Element& application,
                                             const std::optional<ax::Element>& /*window*/) const {
  return pressed(newTabItem(application));
}

ax::Read<TabBar> SafariModel::tabBar(const ax::Element& window) const { return quillow::tabBar(window); }

ax::Read<ax::Element> SafariModel::addressField(const ax::Element& window) const {
  return quillow::addressField(window);
}

ax::Read<Control> SafariModel::closeControl(const ax::Element& window) const {
  return pressed(closeButton(window));
}

void SafariModel::raise(const ax::Element& window, double /*timeout*/) const {
  window.setAttributeValue("AXMain", true);  // a refusal does not stop the raise
  ax::requireDone(window.performAction("AXRaise"));
}

void SafariModel::load(const ax::Element& window, const std::string& text, double /*timeout*/) const {
  const auto field = quillow::addressField(window).answer();
  // Checked before any write, so a window without a field is left untouched.
  if (!field) fail(Failure::notFound);
  field->setAttributeValue("AXFocused", true);  // a refused focus does not stop the load
  // The text must be in place before the confirm. A refused write ends the load here, so the
  // field's previous address is not confirmed instead.
  ax::requireDone(field->setAttributeValue("AXValue", text));
  ax::requireDone(field->performAction("AXConfirm"));
}

}  // namespace quillow::safari
