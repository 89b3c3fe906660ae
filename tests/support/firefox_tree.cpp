/*
 * Builds a browser's widget tree in memory and hangs handlers on its nodes, so that commands run
 * through the in-memory platform change it as they would a live program. The constructor makes the
 * application node and registers it; addWindow then builds a window with its tabs and handlers and
 * records its node ids in `windows`. The handlers work on shared state: the tree, `windows`, and
 * the AXMain, AXFocused and AXExpanded attributes, which later calls read back. Several handlers
 * capture `this`, so the object must stay where it is while the tree can still call them.
 */
#include "support/firefox_tree.h"

#include <algorithm>

#include "support/command_runner.h"

namespace quillow::testing {
namespace {

using ax::MemoryTree;

// Makes the value a std::string up front, so no conversion from a character pointer is left to the
// attribute type.
std::string text(const char* value) { return value; }

}  // namespace

// The child list and the parent attribute are written separately. Code that places a node by other
// means, as addTab does with insert, has to set "AXParent" itself.
void FirefoxTree::link(NodeId parent, NodeId child) {
  tree->append(parent, child);
  tree->set(child, "AXParent", ax::ElementId{parent});
}

FirefoxTree::FirefoxTree() {
  // Like the accessibility bus, it finds elements by their identifier in one message.
  tree->searchesInOneMessage = true;
  tree->set(tree->root(), "AXRole", text("application"));
  // The list exists from the start, so a browser without windows has an empty one.
  tree->set(tree->root(), "AXWindows", std::vector<NodeId>{});
  platform.launch("org.mozilla.firefox", 4242, tree, "Firefox");
}

FirefoxTree::Window FirefoxTree::addWindow(const std::string& reference, bool active, int tabCount) {
  MemoryTree& t = *tree;
  Window w;
  w.frame = t.add({{"AXRole", text("frame")}, {"AXReference", reference}, {"AXStale", false}, {"AXMain", false},
                   {"AXFocused", false}, {"AXTitle", text("Mozilla Firefox")}});
  // Firefox's windows hold many popup menus before their toolbars.
  link(w.frame, t.add({{"AXRole", text("menu")}, {"AXIdentifier", text("tabContextMenu")}}));

  const NodeId menuToolbar = t.add({{"AXRole", text("tool bar")}, {"AXIdentifier", text("toolbar-menubar")}});
  w.menuBar = t.add({{"AXRole", text("menu bar")}, {"AXIdentifier", text("main-menubar")}});
  // AXExpanded has to exist from the start, because the click and raise handlers dereference it
  // without a null check. AXMain on this node, unlike on the frame, records that the menu bar
  // holds the keys.
  w.fileMenu = t.add({{"AXRole", text("menu")}, {"AXIdentifier", text("file-menu")}, {"AXChildren", std::vector<NodeId>{}},
                      {"AXExpanded", false}, {"AXMain", false}});
  link(w.frame, menuToolbar);
  link(menuToolbar, w.menuBar);
  link(w.menuBar, w.fileMenu);
  link(w.menuBar, t.add({{"AXRole", text("menu")}, {"AXIdentifier", text("edit-menu")}}));

  const NodeId tabsToolbar = t.add({{"AXRole", text("tool bar")}, {"AXIdentifier", text("TabsToolbar")}});
  w.tabList = t.add({{"AXRole", text("page tab list")}, {"AXIdentifier", text("tabbrowser-tabs")}});
  w.newTabButton = t.add({{"AXRole", text("push button")}, {"AXIdentifier", text("tabs-newtab-button")}});
  link(w.frame, tabsToolbar);
  link(tabsToolbar, w.tabList);
  // A child of the tab list that is not a tab, so tabs() has to pick by role and not by position.
  link(w.tabList, t.add({{"AXRole", text("section")}, {"AXIdentifier", text("drag-to-pin-promo-card")}}));
  link(w.tabList, w.newTabButton);

  const NodeId navBar = t.add({{"AXRole", text("tool bar")}, {"AXIdentifier", text("nav-bar")}});
  const NodeId urlbar = t.add({{"AXRole", text("panel")}, {"AXIdentifier", text("urlbar")}});
  const NodeId container = t.add({{"AXRole", text("section")}});
  w.addressField = t.add({{"AXRole", text("combo box")}, {"AXIdentifier", text("urlbar-input")}, {"AXValue", text("")},
                          {"AXFocused", false}});
  link(w.frame, navBar);
  link(navBar, urlbar);
  link(urlbar, container);
  link(container, w.addressField);

  const NodeId panels = t.add({{"AXRole", text("panel")}, {"AXIdentifier", text("tabbrowser-tabpanels")}});
  const NodeId selected = t.add({{"AXRole", text("scroll pane")}, {"AXClass", text("browserSidebarContainer deck-selected")}});
  const NodeId browser = t.add({{"AXRole", text("internal frame")}});
  w.document = t.add({{"AXRole", text("document web")}, {"AXDocumentURL", text("about:blank")}});
  link(w.frame, panels);
  // This unselected panel comes first and has the selected one's role, so the class is what tells
  // the two apart.
  link(panels, t.add({{"AXRole", text("scroll pane")}, {"AXClass", text("browserSidebarContainer")}}));
  link(panels, selected);
  link(selected, browser);
  link(browser, w.document);

  // Recorded before any activation, because activate walks `windows` and would leave an unlisted
  // frame inactive.
  windows.push_back(w);
  // The frame goes into the application's "AXWindows" list, not its default children, so link does
  // not fit and the parent is set by hand.
  t.append(t.root(), w.frame, "AXWindows");
  t.set(w.frame, "AXParent", ax::ElementId{t.root()});
  // The new-tab button must already be in the tab list here, since addTab counts back from the end
  // of it.
  for (int i = 0; i < tabCount; ++i) addTab(w);

  // Raising the window, as a click on it does, ends the menu bar's hold on the keys, but not a
  // menu still open.
  for (const char* action : {"AXRaise", "click"}) {
    // The handlers outlive this call, so they copy the node ids out of the local `w` instead of
    // referring to it.
    t.onAction(w.frame, action, [this, frame = w.frame, menu = w.fileMenu](MemoryTree& m, NodeId) {
      activate(frame);
      if (*m.get(menu, "AXExpanded") == ax::IdValue(false)) m.set(menu, "AXMain", false);
      return ax::status::success;
    });
  }
  // A click opens the menu, or closes it and leaves the menu bar holding the keys.
  t.onAction(w.fileMenu, "click", [this, w](MemoryTree& m, NodeId menu) {
    // `open` is the state after the click. On a closed menu AXExpanded is false, so `open` is true
    // and the menu fills; the next click finds true and stores false, while AXMain stays true
    // until the window is raised.
    const bool open = *m.get(menu, "AXExpanded") == ax::IdValue(false);
    if (open) fillMenu(w);
    m.set(menu, "AXExpanded", open);
    m.set(menu, "AXMain", true);
    return ax::status::success;
  });
  t.onAction(w.newTabButton, "press", [this, w](MemoryTree&, NodeId) {
    addTab(w);
    activate(w.frame);
    return ax::status::success;
  });
  // The field takes the focus only in the active window, though it says yes either way.
  t.onWrite(w.addressField, "AXFocused", [this, w](MemoryTree& m, NodeId field, const ax::IdValue&) {
    // The focus moves from the frame to the field, but AXMain is left alone, so the window still
    // counts as active.
    if (isActive(w.frame)) {
      m.set(w.frame, "AXFocused", false);
      m.set(field, "AXFocused", true);
    }
    return ax::status::success;
  });
  // Typed text and Return reach the field only while it has the focus.
  t.onWrite(w.addressField, "AXValue", [](MemoryTree& m, NodeId field, const ax::IdValue& value) {
    // activate clears the field's focus, so raising any window between focusing and typing makes
    // this write fail and leaves the old value in place.
    if (m.get(field, "AXFocused") == nullptr || *m.get(field, "AXFocused") != ax::IdValue(true)) {
      return ax::status::actionUnsupported;
    }
    m.set(field, "AXValue", value);
    return ax::status::success;
  });
  t.onAction(w.addressField, "AXConfirm", [w](MemoryTree& m, NodeId field) {
    const auto* focused = m.get(field, "AXFocused");
    if (focused == nullptr || *focused != ax::IdValue(true)) return ax::status::actionUnsupported;
    // The window has a single document node, so the address loads there whatever tabs have been
    // added.
    m.set(w.document, "AXDocumentURL", *m.get(field, "AXValue"));
    return ax::status::success;
  });
  t.onAction(w.addressField, "AXCancel", [w](MemoryTree& m, NodeId field) {
    const auto* focused = m.get(field, "AXFocused");
    if (focused == nullptr || *focused != ax::IdValue(true)) return ax::status::actionUnsupported;
    m.set(field, "AXValue", *m.get(w.document, "AXDocumentURL"));
    return ax::status::success;
  });
  // Comes last, when the frame is in `windows` and its address field exists; activate touches
  // both.
  if (active) activate(w.frame);
  return w;
}

std::vector<FirefoxTree::NodeId> FirefoxTree::tabs(const Window& window) const {
  std::vector<NodeId> result;
  for (NodeId child : tree->list(window.tabList)) {
    const auto* role = tree->get(child, "AXRole");
    if (role != nullptr && *role == ax::IdValue(text("page tab"))) result.push_back(child);
  }
  return result;
}

FirefoxTree::NodeId FirefoxTree::addTab(const Window& window) {
  MemoryTree& t = *tree;
  const NodeId tab = t.add({{"AXRole", text("page tab")}, {"AXTitle", text("New Tab")}});
  const NodeId close = t.add({{"AXRole", text("push button")}, {"AXTitle", text("Close tab")}});
  link(tab, close);
  // Before the new-tab button, which stays last.
  t.insert(window.tabList, t.list(window.tabList).size() - 1, tab);
  t.set(tab, "AXParent", ax::ElementId{window.tabList});
  t.onAction(close, "click", [this, window, tab](MemoryTree& m, NodeId) {
    // The tabs are counted at the time of the click, so whether this closes the tab or the whole
    // window depends on what is left by then.
    if (tabs(window).size() == 1) {
      m.unlink(m.root(), window.frame, "AXWindows");
      // The entry in `windows` stays behind with ids of removed nodes; activate skips it by asking
      // whether the frame exists.
      m.remove(window.frame);
    } else {
      m.unlink(window.tabList, tab);
      m.remove(tab);
    }
    return ax::status::success;
  });
  return tab;
}

void FirefoxTree::fillMenu(const Window& window) {
  MemoryTree& t = *tree;
  // Later openings find the entries in place and add no duplicates.
  if (!t.list(window.fileMenu).empty()) return;
  const struct {
    const char* id;
    const char* name;
  } entries[] = {{"menu_newNavigatorTab", "New Tab"},
                 {"menu_newNavigator", "New Window"},
                 {"menu_newPrivateWindow", "New Private Window"},
                 {"menu_closeWindow", "Close Window"}};
  for (const auto& entry : entries) {
    const NodeId item = t.add({{"AXRole", text("menu item")}, {"AXIdentifier", text(entry.id)}, {"AXTitle", text(entry.name)}});
    link(window.fileMenu, item);
    if (std::string(entry.id) == "menu_newNavigator" || std::string(entry.id) == "menu_newPrivateWindow") {
      t.onAction(item, "click", [this](MemoryTree&, NodeId) {
        // The counter is raised before use, so the references end in "opened1", "opened2" and so
        // on. The new window takes addWindow's defaults: one tab, and not active.
        addWindow(":1.1/org/a11y/atspi/accessible/opened" + std::to_string(++openedWindows));
        return ax::status::success;
      });
    }
  }
}

// Until fillMenu has run for this window the menu is empty and the answer is 0.
FirefoxTree::NodeId FirefoxTree::menuEntry(const Window& window, const std::string& id) const {
  for (NodeId item : tree->list(window.fileMenu)) {
    const auto* identifier = tree->get(item, "AXIdentifier");
    if (identifier != nullptr && *identifier == ax::IdValue(id)) return item;
  }
  return 0;
}

std::vector<FirefoxTree::NodeId> FirefoxTree::frames() const { return tree->list(tree->root(), "AXWindows"); }

bool FirefoxTree::isActive(NodeId frame) const {
  const auto* main = tree->get(frame, "AXMain");
  return main != nullptr && *main == ax::IdValue(true);
}

// Writes every remaining window, not just the chosen one, so at most one has AXMain true. The
// address fields lose the focus in all of them, the chosen window included.
void FirefoxTree::activate(NodeId frame) {
  for (const Window& w : windows) {
    if (!tree->exists(w.frame)) continue;
    tree->set(w.frame, "AXMain", w.frame == frame);
    tree->set(w.frame, "AXFocused", w.frame == frame);
    tree->set(w.addressField, "AXFocused", false);
  }
}

Outcome FirefoxTree::run(std::vector<std::string_view> commandLine) {
  commandLine.insert(commandLine.end(), {"--bundle-id", "org.mozilla.firefox"});
  return runCommand(platform, commandLine);
}

std::vector<std::string> FirefoxTree::performed() const {
  std::vector<std::string> result;
  for (const auto& record : tree->records()) {
    // Reads are recorded as well and are left out here, so expectations do not depend on how a
    // command looks things up.
    if (record.operation == MemoryTree::Operation::action || record.operation == MemoryTree::Operation::write) {
      result.push_back(at(record.node, record.name));
    }
  }
  return result;
}

std::string FirefoxTree::at(NodeId node, std::string_view name) { return std::to_string(node) + ":" + std::string(name); }

}  // namespace quillow::testing
