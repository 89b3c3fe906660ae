#pragma once

#include "browser/model.h"

namespace quillow::chromium {

// Chromium's interface on the accessibility bus (Linux): windows are the application's frames
// of class "BrowserRootView", named by a UUID derived from where each lives on the bus; the
// controls are found by walking the fixed path of the classes of its views below a window,
// past every node of a web page (those carry an HTML tag, views never do). See model.cpp.
class ChromiumModel final : public BrowserModel {
 public:
  BrowserWindows windows(const ax::Element& application, WithMain withMain) const override;
  // The main window's profile button, which lists the profiles.
  ax::Read<ax::Element> menuBar(const ax::Element& application) const override;
  // One entry per profile that Chromium's own record lists, and the Incognito window; nothing
  // is opened to list them. See new-window's entries in quillow(1).
  ax::Read<std::vector<NewWindowMenuItem>> newWindowMenuItems(const ax::Element& application,
                                                               double timeout) const override;
  // A window of the profile gets "New window" from its app menu; a profile without one, its
  // entry in the profile menu; Incognito, the main window's app menu.
  ax::Status openWindow(const NewWindowMenuItem& entry, const ax::Element& application,
                        double timeout) const override;
  ax::Read<Control> newTabControl(const ax::Element& application,
                                  const std::optional<ax::Element>& window) const override;
  ax::Read<TabBar> tabBar(const ax::Element& window) const override;
  ax::Read<ax::Element> addressField(const ax::Element& window) const override;
  ax::Read<Control> closeControl(const ax::Element& window) const override;
  // Empty, or one of Chromium's new-tab pages.
  bool isBlankAddress(std::string_view address) const override;
  void raise(const ax::Element& window, double timeout) const override;
  void load(const ax::Element& window, const std::string& text, double timeout) const override;
};

}  // namespace quillow::chromium
