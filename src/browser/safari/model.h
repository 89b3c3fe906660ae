#pragma once

#include "browser/model.h"

namespace quillow::safari {

// Safari's interface through the accessibility interface: windows named by the UUID in their
// identifier ("SafariWindow?UUID=..."), the New Window entries and New Tab in the menu bar, the
// tab bar and address field found by their identifiers (windows.h, menu.h, tabs.h). quillow-sim
// serves the same interface.
class SafariModel final : public BrowserModel {
 public:
  BrowserWindows windows(const ax::Element& application, WithMain withMain) const override;
  ax::Read<ax::Element> menuBar(const ax::Element& application) const override;
  // Safari's menus are always filled: nothing is opened, and `timeout` is not used.
  ax::Read<std::vector<NewWindowMenuItem>> newWindowMenuItems(const ax::Element& application,
                                                               double timeout) const override;
  // The menu bar's New Tab item, which opens the tab in the main window, whatever `window` is.
  ax::Read<Control> newTabControl(const ax::Element& application,
                                  const std::optional<ax::Element>& window) const override;
  ax::Read<TabBar> tabBar(const ax::Element& window) const override;
  ax::Read<ax::Element> addressField(const ax::Element& window) const override;
  // The window's "AXCloseButton".
  ax::Read<Control> closeControl(const ax::Element& window) const override;
  // "AXMain" set (a refusal does not stop it), then "AXRaise"; nothing is waited for.
  void raise(const ax::Element& window, double timeout) const override;
  // "AXFocused" set (a refusal does not stop it), "AXValue" written, then "AXConfirm"; nothing is
  // read back or waited for.
  void load(const ax::Element& window, const std::string& text, double timeout) const override;
};

}  // namespace quillow::safari
