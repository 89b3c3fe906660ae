#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ax/platform.h"
#include "platform/memory/memory_tree.h"
#include "support/process.h"

namespace quillow::testing {

// Firefox's interface as it publishes it on the accessibility bus, in an in-memory tree, with
// the AT-SPI layer's names: windows of role "frame" under the application, each with a menu bar
// whose File menu fills when it is first clicked, a tab list with its new-tab button, and an
// address field, and the panel of the selected tab with its document. It finds elements by
// identifier in one message, as the bus does. It acts as Firefox does: raising a window makes it
// the active one, the address field takes the focus only in the active window and text only
// while it has it, Return (AXConfirm) loads its text into the selected tab and Escape
// (AXCancel) puts the tab's address back, a tab's close button closes a one-tab window. Registered with `platform` as the running
// "org.mozilla.firefox" named "Firefox".
class FirefoxTree {
 public:
  using NodeId = ax::MemoryTree::NodeId;

  struct Window {
    NodeId frame = 0;
    NodeId menuBar = 0;
    NodeId fileMenu = 0;
    NodeId tabList = 0;
    NodeId newTabButton = 0;
    NodeId addressField = 0;
    NodeId document = 0;  // the selected tab's
  };

  FirefoxTree();

  // Adds a window published at `reference` (its bus name and path) with `tabs` tabs; the
  // active one when `active`, the others then not.
  Window addWindow(const std::string& reference, bool active = false, int tabs = 1);
  // The window's tabs, in order.
  std::vector<NodeId> tabs(const Window& window) const;
  NodeId addTab(const Window& window);
  // Fills the window's File menu as a first click on it does; its entries.
  void fillMenu(const Window& window);
  // The File menu's entry with this id, or 0.
  NodeId menuEntry(const Window& window, const std::string& id) const;
  // The windows, in order, as the application lists them.
  std::vector<NodeId> frames() const;
  bool isActive(NodeId frame) const;

  // Runs `commandLine` (command name first) through quillow's own entry point, with
  // "--bundle-id org.mozilla.firefox" added.
  Outcome run(std::vector<std::string_view> commandLine);
  // The actions and writes that reached the tree, in order, as "node:name".
  std::vector<std::string> performed() const;
  static std::string at(NodeId node, std::string_view name);

  std::shared_ptr<ax::MemoryTree> tree = ax::MemoryTree::create();
  ax::MemoryPlatform platform;
  std::vector<Window> windows;
  // What a new window opened from the menu is published at, one after the other.
  int openedWindows = 0;

 private:
  // Appends `child` to `parent`'s children, and makes `parent` its "AXParent".
  void link(NodeId parent, NodeId child);
  void activate(NodeId frame);
};

}  // namespace quillow::testing
