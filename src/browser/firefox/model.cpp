#include "browser/firefox/model.h"

#include <array>
#include <cstdint>

#include "ax/attributes.h"
#include "ax/search.h"
#include "base/clock.h"
#include "base/deadline.h"
#include "base/failure.h"
#include "base/name_uuid.h"
#include "browser/text.h"
#include "browser/typed_field.h"

// Firefox's interface as it publishes it on the accessibility bus. Its element ids ("id"
// attributes of its interface document) and role names do not depend on the interface
// language; its names do, so nothing here matches a name.
namespace quillow::firefox {
namespace {

constexpr std::string_view kWindowRole = "frame";
constexpr std::string_view kTabRole = "page tab";
constexpr std::string_view kButtonRole = "push button";

constexpr std::string_view kMenuBar = "main-menubar";
constexpr std::string_view kFileMenu = "file-menu";
constexpr std::string_view kNewWindow = "menu_newNavigator";
constexpr std::string_view kNewPrivateWindow = "menu_newPrivateWindow";
constexpr std::string_view kTabList = "tabbrowser-tabs";
constexpr std::string_view kNewTabButton = "tabs-newtab-button";
constexpr std::string_view kAddressField = "urlbar-input";
constexpr std::string_view kTabPanels = "tabbrowser-tabpanels";
// The class of the selected tab's panel.
constexpr std::string_view kSelectedPanelClass = "deck-selected";


// How deep below a window each control may lie: the menu bar and the tab list two levels down
// (a toolbar between), the File menu three, the address field four.
constexpr int kMenuBarDepth = 2;
constexpr int kTabListDepth = 2;
constexpr int kAddressFieldDepth = 4;
constexpr int kTabPanelsDepth = 1;

// The namespace of the name-based UUIDs of Firefox's windows.
constexpr std::array<std::uint8_t, 16> kWindowNamespace{0xbd, 0xd9, 0x91, 0x64, 0xd9, 0xcd, 0x45, 0x7e,
                                                        0x88, 0x7e, 0x64, 0xc2, 0x39, 0x65, 0x34, 0x84};

// True when the space-separated class list holds `name`.
bool hasClass(std::string_view classes, std::string_view name) {
  for (std::size_t start = 0; start < classes.size();) {
    const std::size_t end = std::min(classes.find(' ', start), classes.size());
    if (classes.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

// The first element within `depth` levels below `root` with this id.
ax::Read<ax::Element> withId(const ax::Element& root, int depth, std::string_view id) {
  return ax::findDescendantWithIdentifier(root, depth, id);
}

// The direct children of `parent` whose role is `role`, in order.
ax::Read<std::vector<ax::Element>> childrenWithRole(const ax::Element& parent, std::string_view role) {
  const auto children = ax::children(parent);
  if (!children.answered()) return ax::Read<std::vector<ax::Element>>::noAnswer();
  std::vector<ax::Element> found;
  for (const ax::Element& child : *children) {
    const auto childRole = ax::attribute<std::string>(child, "AXRole");
    if (!childRole.answered()) return ax::Read<std::vector<ax::Element>>::noAnswer();
    if (childRole == std::string(role)) found.push_back(child);
  }
  return found;
}

// True when the element's state says so; no answer passes through.
ax::Read<bool> state(const ax::Element& element, std::string_view name) {
  return ax::attribute<bool>(element, name);
}

// The main window, or the first one; absent without windows.
ax::Read<ax::Element> mainOrFirst(const FirefoxModel& model, const ax::Element& application) {
  BrowserWindows listed = model.windows(application, WithMain::yes);
  if (!listed.complete) return ax::Read<ax::Element>::noAnswer();
  for (BrowserWindow& window : listed.windows) {
    if (window.isMain == true) return std::move(window.element);
  }
  if (listed.windows.empty()) return ax::Read<ax::Element>::absent();
  return std::move(listed.windows.front().element);
}

// Closes an opened menu when it goes, however the scope ends. A click on the window alone leaves
// a menu that is still opening open, holding the keyboard; a click on the menu closes it but
// leaves the menu bar taking the keys. So: the menu clicked while it is seen open, then the
// window clicked, each waited for within a bound, and never a throw.
class MenuCloser {
 public:
  MenuCloser(ax::Element menu, ax::Element window) : menu_(std::move(menu)), window_(std::move(window)) {}
  MenuCloser(const MenuCloser&) = delete;
  MenuCloser& operator=(const MenuCloser&) = delete;
  ~MenuCloser() {
    // However late in the run, the menu is closed.
    const Grace grace(2.0);
    if (state(menu_, "AXExpanded") == true && menu_.performAction("click") == ax::status::success) {
      settle([&] { return state(menu_, "AXExpanded") == false; });
    }
    if (window_.performAction("click") == ax::status::success) {
      settle([&] { return state(menu_, "AXMain") == false; });
    }
  }

 private:
  // Waits until `done`, at most about a second: the menu is closed as well as it can be by then.
  template <class Done>
  static void settle(Done done) {
    const double deadline = monotonicSeconds() + 1.0;
    while (!done() && monotonicSeconds() < deadline) ax::pollingPause();
  }

  ax::Element menu_;
  ax::Element window_;
};

// The entries of a filled File menu that open a window, in menu order.
ax::Read<std::vector<NewWindowMenuItem>> windowEntries(const ax::Element& menu) {
  std::vector<NewWindowMenuItem> entries;
  for (const std::string_view id : {kNewWindow, kNewPrivateWindow}) {
    const auto item = withId(menu, 1, id);
    if (!item.answered()) return ax::Read<std::vector<NewWindowMenuItem>>::noAnswer();
    if (!item) continue;
    const auto name = ax::attribute<std::string>(*item, "AXTitle");
    if (!name.answered()) return ax::Read<std::vector<NewWindowMenuItem>>::noAnswer();
    entries.push_back({*item, std::string(id), name ? *name : std::string(), id == kNewWindow, "click"});
  }
  return entries;
}


// What a window shows in its selected tab: its document and that document's address.
struct Shown {
  bool answered = false;
  std::optional<ax::Element> document;
  std::string url;
};

// The document of the window's selected tab: the tab panels hold one panel per tab, the selected
// one's class marks it, and below it the browser element holds the document.
Shown shown(const ax::Element& window) {
  Shown result;
  const auto panels = withId(window, kTabPanelsDepth, kTabPanels);
  if (!panels.answered()) return result;
  result.answered = true;
  if (!panels) return result;
  const auto tabs = ax::children(*panels);
  if (!tabs.answered()) return {};
  for (const ax::Element& tab : *tabs) {
    const auto classes = ax::attribute<std::string>(tab, "AXClass");
    if (!classes.answered()) return {};
    if (!classes || !hasClass(*classes, kSelectedPanelClass)) continue;
    // Panel, then the browser element, then its document.
    ax::Read<std::vector<ax::Element>> level = ax::children(tab);
    for (int depth = 0; depth < 2; ++depth) {
      if (!level.answered()) return {};
      if (level->empty()) return result;
      const ax::Element next = level->front();
      if (depth == 1) {
        const auto url = ax::attribute<std::string>(next, "AXDocumentURL");
        if (!url.answered()) return {};
        result.document = next;
        result.url = url ? *url : std::string();
        return result;
      }
      level = ax::children(next);
    }
  }
  return result;
}

}  // namespace

BrowserWindows FirefoxModel::windows(const ax::Element& application, WithMain withMain) const {
  BrowserWindows listed;
  const auto elements = ax::attribute<std::vector<ax::Element>>(application, "AXWindows");
  if (!elements.answered()) listed.complete = false;
  if (!elements) return listed;
  for (const ax::Element& element : *elements) {
    auto read = withMain == WithMain::yes ? ax::attributes(element, {"AXRole", "AXReference", "AXStale", "AXMain"})
                                          : ax::attributes(element, {"AXRole", "AXReference", "AXStale"});
    const auto role = ax::as<std::string>(std::move(read[0]));
    const auto reference = ax::as<std::string>(std::move(read[1]));
    const auto stale = ax::as<bool>(std::move(read[2]));
    if (!role.answered() || !reference.answered() || !stale.answered()) {
      listed.complete = false;
      continue;
    }
    // A window that has just appeared is stale until Firefox has set it up: until then it takes
    // no action, and it is not yet listed.
    if (role != std::string(kWindowRole) || !reference || stale == true) continue;
    auto isMain = withMain == WithMain::yes ? ax::as<bool>(std::move(read[3])) : ax::Read<bool>::absent();
    listed.windows.push_back({element, nameBasedUuid(kWindowNamespace, *reference), std::move(isMain)});
  }
  return listed;
}

ax::Read<ax::Element> FirefoxModel::menuBar(const ax::Element& application) const {
  const auto window = mainOrFirst(*this, application);
  if (!window) return window;
  return withId(*window, kMenuBarDepth, kMenuBar);
}

ax::Read<std::vector<NewWindowMenuItem>> FirefoxModel::newWindowMenuItems(const ax::Element& application,
                                                                          double timeout) const {
  using Entries = ax::Read<std::vector<NewWindowMenuItem>>;
  const auto window = mainOrFirst(*this, application);
  if (!window) return window.answered() ? Entries(std::vector<NewWindowMenuItem>{}) : Entries::noAnswer();
  const auto bar = withId(*window, kMenuBarDepth, kMenuBar);
  if (!bar) return bar.answered() ? Entries(std::vector<NewWindowMenuItem>{}) : Entries::noAnswer();
  const auto menu = withId(*bar, 1, kFileMenu);
  if (!menu) return menu.answered() ? Entries(std::vector<NewWindowMenuItem>{}) : Entries::noAnswer();
  auto items = ax::children(*menu);
  if (!items.answered()) return Entries::noAnswer();
  if (!items->empty()) return windowEntries(*menu);

  // The menu's items come into the tree when it first opens, and stay. It is closed again after,
  // the menu bar left as it was and the window keeping the front.
  ax::requireDone(menu->performAction("click"));
  const MenuCloser closeMenu{*menu, *window};
  // Firefox fills the menu in steps: it is done once both entries are there, or, where one never
  // comes (private windows switched off by a policy), once the wait ends with the other there.
  const double deadline = withinRun(monotonicSeconds() + timeout);
  for (;;) {
    auto entries = windowEntries(*menu);
    if (entries && entries->size() == 2) return entries;
    if (!(monotonicSeconds() < deadline)) {
      if (entries && !entries->empty()) return entries;
      fail(Failure::timedOut);
    }
    ax::pollingPause();
  }
}

ax::Read<Control> FirefoxModel::newTabControl(const ax::Element& application,
                                              const std::optional<ax::Element>& window) const {
  ax::Read<ax::Element> target = window ? ax::Read<ax::Element>(*window) : mainOrFirst(*this, application);
  if (!target) return target.answered() ? ax::Read<Control>::absent() : ax::Read<Control>::noAnswer();
  const auto list = withId(*target, kTabListDepth, kTabList);
  if (!list) return list.answered() ? ax::Read<Control>::absent() : ax::Read<Control>::noAnswer();
  const auto button = withId(*list, 1, kNewTabButton);
  if (!button) return button.answered() ? ax::Read<Control>::absent() : ax::Read<Control>::noAnswer();
  return Control{*button, "press"};
}

ax::Read<TabBar> FirefoxModel::tabBar(const ax::Element& window) const {
  const auto list = withId(window, kTabListDepth, kTabList);
  if (!list.answered()) return ax::Read<TabBar>::noAnswer();
  if (!list) return TabBar{};
  auto tabs = childrenWithRole(*list, kTabRole);
  if (!tabs.answered()) return ax::Read<TabBar>::noAnswer();
  return TabBar{true, *std::move(tabs)};
}

ax::Read<ax::Element> FirefoxModel::addressField(const ax::Element& window) const {
  return withId(window, kAddressFieldDepth, kAddressField);
}

ax::Read<Control> FirefoxModel::closeControl(const ax::Element& window) const {
  // A tab's close button closes its window when it is the window's only tab.
  const auto bar = tabBar(window);
  if (!bar.answered()) return ax::Read<Control>::noAnswer();
  if (bar->buttons.empty()) return ax::Read<Control>::absent();
  const auto buttons = childrenWithRole(bar->buttons.front(), kButtonRole);
  if (!buttons.answered()) return ax::Read<Control>::noAnswer();
  if (buttons->empty()) return ax::Read<Control>::absent();
  return Control{buttons->front(), "click"};
}

void FirefoxModel::raise(const ax::Element& window, double timeout) const {
  if (*state(window, "AXMain").answer() == true) return;
  // The window becomes the active one on Firefox's own time.
  ax::requireDone(window.performAction("AXRaise"));
  waitUntilTrue(window, "AXMain", timeout);
}

std::optional<ax::Read<bool>> FirefoxModel::canRaise(const ax::Element& window) const {
  auto raisable = ax::attribute<bool>(window, "AXRaisable");
  // A platform that does not tell raises every window.
  if (raisable.answered() && !raisable) return std::nullopt;
  return raisable;
}

void FirefoxModel::load(const ax::Element& window, const std::string& text, double timeout) const {
  const auto field = addressField(window).answer();
  if (!field) fail(Failure::notFound);
  // Keys go only to the active window's focused field: this window must be the active one.
  raise(window, timeout);
  ax::requireDone(field->setAttributeValue("AXFocused", true));
  waitUntilTrue(*field, "AXFocused", timeout);
  const Shown before = shown(window);

  // Return, after the same checks as every typed key: Firefox holds it back until it has the
  // result for the whole text. Its Go button does not: pressed right after the typing, it can
  // go to the result of a shorter part of the text.
  typeAndConfirm(window, *field, text);
  // Done once the window shows another document, or the same one at another address; a
  // document that has no address yet is one still being made.
  ax::waitFor(timeout, [&]() -> std::optional<bool> {
    const Shown now = shown(window);
    if (now.answered && !now.url.empty() && (now.document != before.document || now.url != before.url)) return true;
    return std::nullopt;
  });
}

}  // namespace quillow::firefox
