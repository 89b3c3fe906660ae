#include "browser/firefox/model.h"

#include <array>
#include <cstdint>

#include "ax/attributes.h"
#include "ax/search.h"
#include "base/clock.h"
#include "base/failure.h"
#include "base/name_uuid.h"
#include "browser/text.h"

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

// How deep below a window each control may lie: the menu bar and the tab list two levels down
// (a toolbar between), the File menu three, the address field four.
constexpr int kMenuBarDepth = 2;
constexpr int kTabListDepth = 2;
constexpr int kAddressFieldDepth = 4;

// The namespace of the name-based UUIDs of Firefox's windows.
constexpr std::array<std::uint8_t, 16> kWindowNamespace{0xbd, 0xd9, 0x91, 0x64, 0xd9, 0xcd, 0x45, 0x7e,
                                                        0x88, 0x7e, 0x64, 0xc2, 0x39, 0x65, 0x34, 0x84};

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

// Waits until `element`'s state `name` is true. Throws Failure::timedOut when it is not by the
// deadline.
void waitForState(const ax::Element& element, std::string_view name, double timeout) {
  ax::waitFor(timeout, [&]() -> std::optional<bool> {
    if (state(element, name) == true) return true;
    return std::nullopt;
  });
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
  ax::waitFor(timeout, [&]() -> std::optional<bool> {
    const auto now = ax::children(*menu);
    if (now && !now->empty()) return true;
    return std::nullopt;
  });
  return windowEntries(*menu);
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
  // A click on the window makes it the active one, on Firefox's own time.
  ax::requireDone(window.performAction("click"));
  waitForState(window, "AXMain", timeout);
}

void FirefoxModel::load(const ax::Element& window, const std::string& text, double timeout) const {
  const auto field = addressField(window).answer();
  if (!field) fail(Failure::notFound);
  // Key events go to the active window: this one must be it, and its click must have been
  // handled (it takes the focus to the window itself) before the field takes the focus.
  if (state(window, "AXMain").answer() != true) {
    ax::requireDone(window.performAction("click"));
    waitForState(window, "AXMain", timeout);
    waitForState(window, "AXFocused", timeout);
  }
  ax::requireDone(field->setAttributeValue("AXFocused", true));
  waitForState(*field, "AXFocused", timeout);
  ax::requireDone(field->setAttributeValue("AXValue", text));
  // Confirmed only when it holds exactly the text, in this window, which still has the focus.
  const auto typed = ax::attribute<std::string>(*field, "AXValue").answer();
  if (!typed || !text::equal(*typed, text)) fail(Failure::failed);
  if (state(window, "AXMain").answer() != true) fail(Failure::failed);
  ax::requireDone(field->performAction("AXConfirm"));
}

}  // namespace quillow::firefox
