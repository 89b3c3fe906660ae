/*
 * Builds a browser's elements on a shared in-memory tree and keeps them consistent as windows and
 * tabs come and go. The constructor lays down the application element, its empty "AXWindows" list
 * and the menus, and windows and menu entries are then attached to those. Element ids are kept as
 * handles, with 0 for an element that was not built. The tree holds the front-to-back order of the
 * windows, while `windows_` only remembers the handles of each, so adding and removing a window
 * must update both.
 */
#include "sim/browser_tree.h"

#include <algorithm>
#include <map>
#include <set>

namespace quillow::sim {

BrowserTree::BrowserTree(std::shared_ptr<ax::MemoryTree> tree, MenuOptions menus)
    : tree_(std::move(tree)) {
  ax::MemoryTree& t = *tree_;
  t.set(application(), "AXRole", std::string("AXApplication"));
  t.set(application(), "AXWindows", std::vector<NodeId>{});
  // Every menu handle stays 0 here, which addProfileEntry later reads as having no menu to attach
  // to.
  if (!menus.hasMenuBar) return;

  menuBar = t.add({{"AXRole", std::string("AXMenuBar")}});
  // The menu bar is reachable in two ways, through this attribute and as a child of the
  // application.
  t.set(application(), "AXMenuBar", ax::ElementId{menuBar});
  t.append(application(), menuBar);

  // The application menu comes first and holds no New Window entries.
  const NodeId appItem = t.add({{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string("Safari")}});
  const NodeId appMenu = t.add({{"AXRole", std::string("AXMenu")}});
  t.append(appMenu, t.add({{"AXRole", std::string("AXMenuItem")}, {"AXIdentifier", std::string("aboutSafari:")}}));
  t.append(appItem, appMenu);
  t.append(menuBar, appItem);

  const NodeId fileItem = t.add({{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", std::string("File")}});
  fileMenu = t.add({{"AXRole", std::string("AXMenu")}});
  t.append(fileItem, fileMenu);
  t.append(menuBar, fileItem);
  if (menus.profilesInSubmenu) {
    submenuItem = t.add({{"AXRole", std::string("AXMenuItem")}, {"AXIdentifier", std::string("NewWindowSubmenuItem")}});
    submenu = t.add({{"AXRole", std::string("AXMenu")}});
    t.append(submenuItem, submenu);
    t.append(fileMenu, submenuItem);
  }
  if (menus.hasNewTabItem) {
    newTabItem = t.add({{"AXRole", std::string("AXMenuItem")}, {"AXIdentifier", std::string("NewTab")}});
    t.append(fileMenu, newTabItem);
  }
}

BrowserTree::Window BrowserTree::addWindow(const WindowOptions& options, bool atFront) {
  ax::MemoryTree& t = *tree_;
  Window w;
  w.window = t.add({{"AXRole", std::string("AXWindow")},
                    {"AXIdentifier", options.identifier.value_or("SafariWindow?UUID=" + options.uuid)},
                    {"AXMain", options.main}});
  w.tabBar = t.add({{"AXRole", std::string("AXTabGroup")}, {"AXIdentifier", std::string("TabBar")}});
  t.append(w.window, w.tabBar);
  // addTab needs only the tab bar's handle, so it can run before the window is complete or listed.
  for (int i = 0; i < options.tabs; ++i) addTab(w);

  // The address field sits in a toolbar group, three levels below the window.
  const NodeId toolbar = t.add({{"AXRole", std::string("AXToolbar")}});
  const NodeId group = t.add({{"AXRole", std::string("AXGroup")}});
  t.append(w.window, toolbar);
  t.append(toolbar, group);
  if (options.hasAddressField) {
    w.addressField = t.add({{"AXRole", std::string("AXTextField")},
                            {"AXIdentifier", std::string("WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD")},
                            {"AXValue", options.address}});
    t.append(group, w.addressField);
  }
  if (options.hasCloseButton) {
    w.closeButton = t.add({{"AXRole", std::string("AXButton")}, {"AXSubrole", std::string("AXCloseButton")}});
    t.set(w.window, "AXCloseButton", ax::ElementId{w.closeButton});
    t.append(w.window, w.closeButton);
  }
  // The largest index stands for the end of the list. The window joins the list last, once its
  // contents are in place.
  t.insert(application(), atFront ? 0 : static_cast<std::size_t>(-1), w.window, "AXWindows");
  windows_.insert(atFront ? windows_.begin() : windows_.end(), w);
  return w;
}

std::vector<BrowserTree::Window> BrowserTree::windows() const {
  // Looked up by element, so that a thousand windows cost a thousand lookups, not a million.
  std::map<NodeId, const Window*> byElement;
  // The map points into `windows_`, which must not change while it is in use. Ids in "AXWindows"
  // that have no entry here are left out of the result.
  for (const Window& w : windows_) byElement.emplace(w.window, &w);
  std::vector<Window> ordered;
  for (NodeId id : tree_->list(application(), "AXWindows")) {
    if (const auto found = byElement.find(id); found != byElement.end()) ordered.push_back(*found->second);
  }
  return ordered;
}

BrowserTree::NodeId BrowserTree::addTab(const Window& window) {
  const NodeId tab = tree_->add({{"AXRole", std::string("AXRadioButton")}, {"AXSubrole", std::string("AXTabButton")}});
  tree_->append(window.tabBar, tab);
  return tab;
}

std::size_t BrowserTree::tabCount(const Window& window) const { return tree_->listSize(window.tabBar); }

std::size_t BrowserTree::tabCount() const {
  std::size_t count = 0;
  for (const Window& w : windows_) count += tabCount(w);
  return count;
}

void BrowserTree::removeWindow(const Window& window) {
  ax::MemoryTree& t = *tree_;
  // Unlinking comes first, so "AXWindows" no longer names the window while its elements are being
  // removed.
  t.unlink(application(), window.window, "AXWindows");
  // Remove the window's elements, deepest first. Each is visited once, so a list that names
  // an element twice or an ancestor cannot make the walk loop.
  std::vector<NodeId> pending{window.window};
  std::vector<NodeId> all;
  std::set<NodeId> seen;
  while (!pending.empty()) {
    const NodeId node = pending.back();
    pending.pop_back();
    // The application element is skipped even if some list below the window names it, so the root
    // survives.
    if (!seen.insert(node).second || node == application()) continue;
    all.push_back(node);
    for (NodeId child : t.list(node)) pending.push_back(child);
  }
  // A parent enters `all` before the children found through it, so walking backwards takes a
  // window's buttons and tabs before the window itself.
  for (auto it = all.rbegin(); it != all.rend(); ++it) t.remove(*it);
  std::erase_if(windows_, [&](const Window& w) { return w.window == window.window; });
}

void BrowserTree::makeMain(const Window& window) {
  ax::MemoryTree& t = *tree_;
  // The flag is written on every window, which clears the previous main one without having to look
  // for it.
  for (const Window& w : windows_) t.set(w.window, "AXMain", w.window == window.window);
  // Without the unlink the window would be listed twice. With A, B, C listed, making C main gives
  // C, A, B; `windows_` keeps its own order.
  t.unlink(application(), window.window, "AXWindows");
  t.insert(application(), 0, window.window, "AXWindows");
}

BrowserTree::NodeId BrowserTree::addProfileEntry(const std::string& identifier) {
  ax::MemoryTree& t = *tree_;
  const NodeId entry = t.add({{"AXRole", std::string("AXMenuItem")}, {"AXIdentifier", identifier}});
  if (submenu != 0) {
    t.append(submenu, entry);
  } else if (fileMenu != 0) {
    // The counter is the next free position: the first entry goes to index 0 and the second to 1,
    // which pushes New Tab from 0 to 2.
    t.insert(fileMenu, directEntries_++, entry);  // at the top of the menu, in the order added
  }
  return entry;
}

}  // namespace quillow::sim
