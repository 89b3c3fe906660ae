#pragma once

#include "browser/model.h"

namespace quillow::firefox {

// Firefox's interface on the accessibility bus (Linux): windows are the application's children
// of role "frame", named by a UUID derived from where each lives on the bus; the controls are
// found by their element ids. See model.cpp.
class FirefoxModel final : public BrowserModel {
 public:
  BrowserWindows windows(const ax::Element& application, WithMain withMain) const override;
  ax::Read<ax::Element> menuBar(const ax::Element& application) const override;
  ax::Read<std::vector<NewWindowMenuItem>> newWindowMenuItems(const ax::Element& application,
                                                               double timeout) const override;
  ax::Read<Control> newTabControl(const ax::Element& application,
                                  const std::optional<ax::Element>& window) const override;
  ax::Read<TabBar> tabBar(const ax::Element& window) const override;
  ax::Read<ax::Element> addressField(const ax::Element& window) const override;
  ax::Read<Control> closeControl(const ax::Element& window) const override;
  void raise(const ax::Element& window, double timeout) const override;
  std::optional<ax::Read<bool>> canRaise(const ax::Element& window) const override;
  void load(const ax::Element& window, const std::string& text, double timeout) const override;
};

}  // namespace quillow::firefox
