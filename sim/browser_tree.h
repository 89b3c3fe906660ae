#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/memory_tree.h"

namespace quillow::sim {

// The shape of the browser's menus.
struct MenuOptions {
  bool hasMenuBar = true;
  bool hasNewTabItem = true;
  bool profilesInSubmenu = true;  // false puts the New Window entries directly in the File menu
};

// Builds the element tree a browser publishes on an in-memory tree: windows with their UUID
// identifier, tab bar, address field and close button, and a menu bar whose File menu holds
// New Tab and the New Window entries.
class BrowserTree {
 public:
  using NodeId = ax::MemoryTree::NodeId;

  struct WindowOptions {
    std::string uuid{};
    std::optional<std::string> identifier{};  // replaces "SafariWindow?UUID=<uuid>" as written
    int tabs = 1;
    std::string address{};
    bool hasAddressField = true;
    bool hasCloseButton = true;
    bool main = false;
  };

  struct Window {
    NodeId window = 0;
    NodeId tabBar = 0;
    NodeId addressField = 0;  // 0 without one
    NodeId closeButton = 0;   // 0 without one
  };

  explicit BrowserTree(std::shared_ptr<ax::MemoryTree> tree, MenuOptions menus = {});

  ax::MemoryTree& tree() { return *tree_; }
  NodeId application() const { return tree_->root(); }

  // Adds a window at the end of "AXWindows", or at its front.
  Window addWindow(const WindowOptions& options, bool atFront = false);
  // The windows in "AXWindows" order.
  std::vector<Window> windows() const;
  // Adds one tab button to the window's tab bar.
  NodeId addTab(const Window& window);
  // The tabs in the window's tab bar.
  std::size_t tabCount(const Window& window) const;
  // The tabs of all windows together.
  std::size_t tabCount() const;
  // Takes the window out of "AXWindows" and removes its elements.
  void removeWindow(const Window& window);
  // Moves the window to the front of "AXWindows" and makes it the only main one.
  void makeMain(const Window& window);

  // Adds a New Window entry with this identifier, in the submenu or in the File menu.
  NodeId addProfileEntry(const std::string& identifier);

  NodeId menuBar = 0;      // 0 without a menu bar
  NodeId fileMenu = 0;
  NodeId newTabItem = 0;   // 0 without one
  NodeId submenuItem = 0;  // 0 when the entries stand in the File menu
  NodeId submenu = 0;

 private:
  std::shared_ptr<ax::MemoryTree> tree_;
  std::vector<Window> windows_;
  std::size_t directEntries_ = 0;  // entries placed directly in the File menu so far
};

}  // namespace quillow::sim
