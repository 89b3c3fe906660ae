#include "browser/chromium/model.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "ax/attributes.h"
#include "ax/search.h"
#include "base/clock.h"
#include "base/deadline.h"
#include "base/failure.h"
#include "base/name_uuid.h"
#include "browser/safari/identifier.h"
#include "browser/text.h"
#include "browser/typed_field.h"

// Chromium's interface as it publishes it on the accessibility bus. Its views carry the name of
// their class ("class"), which does not depend on the interface language; names do, so nothing
// here matches a name but a profile's, which its user gave it. A web page's nodes carry their
// HTML tag ("tag") and may copy any class or id: no node with a tag is ever taken for a control,
// and nothing below a web document is read.
namespace quillow::chromium {
namespace {

constexpr std::string_view kWindowRole = "frame";
constexpr std::string_view kTabRole = "page tab";
constexpr std::string_view kDocumentRole = "document web";
constexpr std::string_view kWindowClass = "BrowserRootView";

// The views on the way from a window to its controls. A name ending in '*' matches every class
// that begins with it (Chromium renames some between versions: "...RegionViewOld").
using Path = std::vector<std::string_view>;
const Path kBrowserView = {"NonClientView", "BrowserFrameView*", "BrowserView"};
const Path kToolbar = {"NonClientView", "BrowserFrameView*", "BrowserView", "TopContainerView", "ToolbarView"};
const Path kTabStrip = {"NonClientView", "BrowserFrameView*", "BrowserView", "HorizontalTabStripRegionView*"};
constexpr std::string_view kLocationBar = "LocationBarView";
constexpr std::string_view kAddressField = "OmniboxViewViews";
constexpr std::string_view kProfileButton = "AvatarToolbarButton";
constexpr std::string_view kAppMenuButton = "BrowserAppMenuButton";
constexpr std::string_view kTabStripView = "TabStrip";
constexpr std::string_view kTabList = "TabContainerImpl";
constexpr std::string_view kNewTabButton = "TabStripControlButton";
constexpr std::string_view kTabCloseButton = "TabCloseButton";
constexpr std::string_view kContents = "MultiContentsView";
constexpr std::string_view kContentsContainer = "ContentsContainerView";
// The app menu, while open: a top-level frame of its own, its items of this class.
constexpr std::string_view kMenuHost = "MenuHostRootView";
constexpr std::string_view kMenuItem = "MenuItemView";
// The profile menu, while open: a top-level alert; a profile's row is a button of this class.
constexpr std::string_view kProfileRow = "MenuButtonRowView";
// The app menu's items by their place, the same in every language.
constexpr std::string_view kNewWindowPlace = "2";
constexpr std::string_view kNewIncognitoWindowPlace = "3";

// The identifiers of the entries: a profile by its folder (or, where Chromium's record cannot be
// read, by its name), and the Incognito window.
constexpr std::string_view kProfileEntry = "NewWindow";
constexpr std::string_view kIncognitoEntry = "NewIncognitoWindow";

// The namespace of the name-based UUIDs of Chromium's windows.
constexpr std::array<std::uint8_t, 16> kWindowNamespace{0x6a, 0x0f, 0x3c, 0x2e, 0x51, 0x9d, 0x4b, 0x87,
                                                        0xa4, 0x11, 0xd2, 0x5e, 0x8c, 0x30, 0x77, 0xc9};

// How long Chromium may take to act on its address field's focus request: 20 to 60 ms measured.
constexpr double kOwnFocusSeconds = 0.5;

// How deep below the application an open menu's items or the profile menu's rows may lie.
constexpr int kMenuDepth = 12;

// True when `actual` is the class `wanted` names (see Path).
bool classMatches(std::string_view actual, std::string_view wanted) {
  if (wanted.ends_with('*')) return actual.starts_with(wanted.substr(0, wanted.size() - 1));
  return actual == wanted;
}

// The first child of `parent` of the class `wanted` that is a view of the browser's own.
ax::Read<ax::Element> viewChild(const ax::Element& parent, std::string_view wanted) {
  const auto children = ax::children(parent);
  if (!children.answered()) return ax::Read<ax::Element>::noAnswer();
  for (const ax::Element& child : *children) {
    auto read = ax::attributes(child, {"AXClass", "AXTag"});
    const auto className = ax::as<std::string>(std::move(read[0]));
    const auto tag = ax::as<std::string>(std::move(read[1]));
    if (!className.answered() || !tag.answered()) return ax::Read<ax::Element>::noAnswer();
    if (tag) continue;  // a web page's
    if (className && classMatches(*className, wanted)) return child;
  }
  return ax::Read<ax::Element>::absent();
}

// The view at the end of `path` below `root`.
ax::Read<ax::Element> walk(const ax::Element& root, const Path& path) {
  ax::Read<ax::Element> at = root;
  for (const std::string_view step : path) {
    if (!at) return at;
    at = viewChild(*at, step);
  }
  return at;
}

ax::Read<ax::Element> walk(const ax::Element& root, const Path& path, std::string_view last) {
  const auto parent = walk(root, path);
  if (!parent) return parent;
  return viewChild(*parent, last);
}

ax::Read<ax::Element> toolbarButton(const ax::Element& window, std::string_view className) {
  return walk(window, kToolbar, className);
}

ax::Read<ax::Element> addressOf(const ax::Element& window) {
  const auto bar = walk(window, kToolbar, kLocationBar);
  if (!bar) return bar;
  return viewChild(*bar, kAddressField);
}

// The main window, or the first one; absent without windows.
ax::Read<ax::Element> mainOrFirst(const ChromiumModel& model, const ax::Element& application) {
  BrowserWindows listed = model.windows(application, WithMain::yes);
  if (!listed.complete) return ax::Read<ax::Element>::noAnswer();
  for (BrowserWindow& window : listed.windows) {
    if (window.isMain == true) return std::move(window.element);
  }
  if (listed.windows.empty()) return ax::Read<ax::Element>::absent();
  return std::move(listed.windows.front().element);
}

// A profile as Chromium's own record lists it.
struct Profile {
  std::string folder;
  std::string name;
};

// The profiles, where Chromium's record can be read.
ax::Read<std::vector<Profile>> recordedProfiles(const ax::Element& application) {
  const auto json = ax::attribute<std::string>(application, "AXProfiles");
  if (!json) return json.answered() ? ax::Read<std::vector<Profile>>::absent() : ax::Read<std::vector<Profile>>::noAnswer();
  const auto parsed = nlohmann::json::parse(*json, nullptr, false);
  if (!parsed.is_array()) return ax::Read<std::vector<Profile>>::absent();
  std::vector<Profile> profiles;
  for (const auto& entry : parsed) {
    if (entry.is_object() && entry.value("folder", nlohmann::json()).is_string() &&
        entry.value("name", nlohmann::json()).is_string()) {
      profiles.push_back({entry["folder"], entry["name"]});
    }
  }
  return profiles;
}

// Percent-encodes everything but unreserved ASCII, so that the identifier splits as one.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

// The profile whose window `window` is, by its profile button's name.
ax::Read<std::string> profileOf(const ax::Element& window) {
  const auto button = toolbarButton(window, kProfileButton);
  if (!button) return button.answered() ? ax::Read<std::string>::absent() : ax::Read<std::string>::noAnswer();
  return ax::attribute<std::string>(*button, "AXTitle");
}

// The application's top-level children that were not there in `before`, whose role is `role`.
ax::Read<ax::Element> newTopLevel(const ax::Element& application, const std::vector<ax::Element>& before,
                                  std::string_view role) {
  const auto now = ax::children(application);
  if (!now.answered()) return ax::Read<ax::Element>::noAnswer();
  for (const ax::Element& child : *now) {
    if (std::find(before.begin(), before.end(), child) != before.end()) continue;
    const auto childRole = ax::attribute<std::string>(child, "AXRole");
    if (childRole == std::string(role)) return child;
  }
  return ax::Read<ax::Element>::absent();
}

// The first element within kMenuDepth levels below `root` of role `role` (a menu item, a push
// button) and class `className` that `matches`, not below a web document.
template <class Matches>
ax::Read<ax::Element> findIn(const ax::Element& root, std::string_view className, Matches matches) {
  std::vector<ax::Element> level{root};
  for (int depth = 0; depth < kMenuDepth && !level.empty(); ++depth) {
    std::vector<ax::Element> next;
    for (const ax::Element& element : level) {
      const auto children = ax::children(element);
      if (!children.answered()) return ax::Read<ax::Element>::noAnswer();
      for (const ax::Element& child : *children) {
        auto read = ax::attributes(child, {"AXClass", "AXTag", "AXRole"});
        const auto childClass = ax::as<std::string>(std::move(read[0]));
        const auto tag = ax::as<std::string>(std::move(read[1]));
        const auto role = ax::as<std::string>(std::move(read[2]));
        if (!childClass.answered() || !tag.answered() || !role.answered()) return ax::Read<ax::Element>::noAnswer();
        if (tag || role == std::string(kDocumentRole)) continue;
        if (childClass == std::string(className)) {
          const auto found = matches(child);
          if (!found.answered()) return ax::Read<ax::Element>::noAnswer();
          if (*found) return child;
        }
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  return ax::Read<ax::Element>::absent();
}

// Opens the app menu of `window` and selects its item at `place`. Throws as requireDone.
void selectAppMenuItem(const ax::Element& application, const ax::Element& window, std::string_view place,
                       double timeout) {
  const auto button = toolbarButton(window, kAppMenuButton).answer();
  if (!button) fail(Failure::notFound);
  const auto before = *ax::children(application).answer();
  ax::requireDone(button->performAction("open"));
  const ax::Element menu = ax::waitFor(timeout, [&]() -> std::optional<ax::Element> {
    auto host = newTopLevel(application, before, kWindowRole);
    if (!host) return std::nullopt;
    const auto className = ax::attribute<std::string>(*host, "AXClass");
    if (className == std::string(kMenuHost)) return *std::move(host);
    return std::nullopt;
  });
  const auto item = findIn(menu, kMenuItem, [&](const ax::Element& candidate) -> ax::Read<bool> {
    const auto at = ax::attribute<std::string>(candidate, "AXPositionInSet");
    if (!at.answered()) return ax::Read<bool>::noAnswer();
    return at == std::string(place);
  }).answer();
  // Selecting an item closes the menu; one that is not there leaves it open, so it is closed
  // with the focus to the window's address field.
  if (!item) {
    const Grace grace(1.0);
    if (const auto field = addressOf(window)) field->setAttributeValue("AXFocused", true);
    fail(Failure::notFound);
  }
  ax::requireDone(item->performAction("select"));
}

// Opens the profile menu of `window`, presses the row of the profile `name`, and closes the
// menu again if it is still open. Throws as requireDone.
void pressProfileRow(const ax::Element& application, const ax::Element& window, const std::string& name,
                     double timeout) {
  const auto button = toolbarButton(window, kProfileButton).answer();
  if (!button) fail(Failure::notFound);
  const auto before = *ax::children(application).answer();
  ax::requireDone(button->performAction("press"));
  const ax::Element bubble = ax::waitFor(timeout, [&]() -> std::optional<ax::Element> {
    auto found = newTopLevel(application, before, "alert");
    if (found) return *std::move(found);
    return std::nullopt;
  });
  const auto row = findIn(bubble, kProfileRow, [&](const ax::Element& candidate) -> ax::Read<bool> {
    const auto title = ax::attribute<std::string>(candidate, "AXTitle");
    if (!title.answered()) return ax::Read<bool>::noAnswer();
    return title && text::equal(*title, name);
  });
  const ax::Status pressed = row ? row->performAction("press") : ax::status::actionUnsupported;
  // The menu closes once its window's address field takes the focus.
  {
    const Grace grace(1.0);
    if (ax::attribute<bool>(bubble, "AXDefunct") != true) {
      if (const auto field = addressOf(window)) field->setAttributeValue("AXFocused", true);
    }
  }
  if (!row.answered()) fail(Failure::timedOut);
  if (!row) fail(Failure::notFound);
  ax::requireDone(pressed);
}

// What a window shows in its visible contents: its web document and that document's address.
struct Shown {
  bool answered = false;
  std::optional<ax::Element> document;
  std::string url;
};

Shown shown(const ax::Element& window) {
  Shown result;
  const auto contents = walk(window, kBrowserView, kContents);
  if (!contents.answered()) return result;
  result.answered = true;
  if (!contents) return result;
  const auto containers = ax::children(*contents);
  if (!containers.answered()) return {};
  for (const ax::Element& container : *containers) {
    auto read = ax::attributes(container, {"AXClass", "AXHidden"});
    const auto className = ax::as<std::string>(std::move(read[0]));
    const auto hidden = ax::as<bool>(std::move(read[1]));
    if (!className.answered() || !hidden.answered()) return {};
    if (className != std::string(kContentsContainer) || hidden == true) continue;
    const auto children = ax::children(container);
    if (!children.answered()) return {};
    for (const ax::Element& child : *children) {
      const auto role = ax::attribute<std::string>(child, "AXRole");
      if (!role.answered()) return {};
      if (role != std::string(kDocumentRole)) continue;
      const auto url = ax::attribute<std::string>(child, "AXDocumentURL");
      if (!url.answered()) return {};
      result.document = child;
      result.url = url ? *url : std::string();
      return result;
    }
  }
  return result;
}

}  // namespace

BrowserWindows ChromiumModel::windows(const ax::Element& application, WithMain withMain) const {
  BrowserWindows listed;
  const auto elements = ax::children(application);
  if (!elements.answered()) listed.complete = false;
  if (!elements) return listed;
  for (const ax::Element& element : *elements) {
    auto read = ax::attributes(element, {"AXRole", "AXReference", "AXClass", "AXDefunct", "AXMain"});
    const auto role = ax::as<std::string>(std::move(read[0]));
    const auto reference = ax::as<std::string>(std::move(read[1]));
    const auto className = ax::as<std::string>(std::move(read[2]));
    const auto defunct = ax::as<bool>(std::move(read[3]));
    if (!role.answered() || !reference.answered() || !className.answered() || !defunct.answered()) {
      listed.complete = false;
      continue;
    }
    // A window that closed still answers for a while, as "defunct": it is gone.
    if (role != std::string(kWindowRole) || className != std::string(kWindowClass) || !reference || defunct == true) {
      continue;
    }
    auto isMain = withMain == WithMain::yes ? ax::as<bool>(std::move(read[4])) : ax::Read<bool>::absent();
    listed.windows.push_back({element, nameBasedUuid(kWindowNamespace, *reference), std::move(isMain)});
  }
  return listed;
}

ax::Read<ax::Element> ChromiumModel::menuBar(const ax::Element& application) const {
  const auto window = mainOrFirst(*this, application);
  if (!window) return window;
  return toolbarButton(*window, kProfileButton);
}

ax::Read<std::vector<NewWindowMenuItem>> ChromiumModel::newWindowMenuItems(const ax::Element& application,
                                                                           double timeout) const {
  (void)timeout;
  using Entries = ax::Read<std::vector<NewWindowMenuItem>>;
  const auto window = mainOrFirst(*this, application);
  if (!window) return window.answered() ? Entries(std::vector<NewWindowMenuItem>{}) : Entries::noAnswer();
  const auto profiles = recordedProfiles(application);
  if (!profiles.answered()) return Entries::noAnswer();
  std::vector<NewWindowMenuItem> entries;
  if (profiles) {
    for (const Profile& profile : *profiles) {
      entries.push_back({*window, std::string(kProfileEntry) + "?profile=" + percentEncode(profile.folder), profile.name,
                         profile.folder == "Default", "AXProfileWindow"});
    }
  } else {
    // Without Chromium's record, the profile of the main window alone, by its name.
    const auto name = profileOf(*window);
    if (!name.answered()) return Entries::noAnswer();
    if (name) {
      entries.push_back({*window, std::string(kProfileEntry) + "?profileName=" + percentEncode(*name), *name, false,
                         "AXProfileWindow"});
    }
  }
  entries.push_back({*window, std::string(kIncognitoEntry), "Incognito", false, "AXIncognitoWindow"});
  return entries;
}

ax::Status ChromiumModel::openWindow(const NewWindowMenuItem& entry, const ax::Element& application,
                                     double timeout) const {
  if (entry.action == "AXIncognitoWindow") {
    selectAppMenuItem(application, entry.element, kNewIncognitoWindowPlace, timeout);
    return ax::status::success;
  }
  // A window of the profile, if it has one: its app menu opens another.
  const BrowserWindows listed = windows(application, WithMain::no);
  if (!listed.complete) fail(Failure::timedOut);
  for (const BrowserWindow& window : listed.windows) {
    const auto name = profileOf(window.element).answer();
    if (name && text::equal(*name, entry.profileName)) {
      selectAppMenuItem(application, window.element, kNewWindowPlace, timeout);
      return ax::status::success;
    }
  }
  pressProfileRow(application, entry.element, entry.profileName, timeout);
  return ax::status::success;
}

ax::Read<Control> ChromiumModel::newTabControl(const ax::Element& application,
                                               const std::optional<ax::Element>& window) const {
  ax::Read<ax::Element> target = window ? ax::Read<ax::Element>(*window) : mainOrFirst(*this, application);
  if (!target) return target.answered() ? ax::Read<Control>::absent() : ax::Read<Control>::noAnswer();
  const auto button = walk(*target, kTabStrip, kNewTabButton);
  if (!button) return button.answered() ? ax::Read<Control>::absent() : ax::Read<Control>::noAnswer();
  return Control{*button, "press"};
}

ax::Read<TabBar> ChromiumModel::tabBar(const ax::Element& window) const {
  const auto strip = walk(window, kTabStrip, kTabStripView);
  if (!strip.answered()) return ax::Read<TabBar>::noAnswer();
  if (!strip) return TabBar{};
  const auto list = viewChild(*strip, kTabList);
  if (!list.answered()) return ax::Read<TabBar>::noAnswer();
  if (!list) return TabBar{};
  const auto children = ax::children(*list);
  if (!children.answered()) return ax::Read<TabBar>::noAnswer();
  TabBar bar{true, {}};
  for (const ax::Element& child : *children) {
    auto read = ax::attributes(child, {"AXRole", "AXTag"});
    const auto role = ax::as<std::string>(std::move(read[0]));
    const auto tag = ax::as<std::string>(std::move(read[1]));
    if (!role.answered() || !tag.answered()) return ax::Read<TabBar>::noAnswer();
    if (!tag && role == std::string(kTabRole)) bar.buttons.push_back(child);
  }
  return bar;
}

ax::Read<ax::Element> ChromiumModel::addressField(const ax::Element& window) const { return addressOf(window); }

ax::Read<Control> ChromiumModel::closeControl(const ax::Element& window) const {
  // A tab's close button closes its window when it is the window's only tab.
  const auto bar = tabBar(window);
  if (!bar.answered()) return ax::Read<Control>::noAnswer();
  if (bar->buttons.empty()) return ax::Read<Control>::absent();
  const auto button = viewChild(bar->buttons.front(), kTabCloseButton);
  if (!button) return button.answered() ? ax::Read<Control>::absent() : ax::Read<Control>::noAnswer();
  return Control{*button, "press"};
}

bool ChromiumModel::isBlankAddress(std::string_view address) const {
  // What the field of a new window or tab shows: nothing (Incognito, Guest), or a new-tab page.
  for (const std::string_view blank : {"", "about:blank", "chrome://newtab", "chrome://new-tab-page",
                                       "chrome://new-tab-page-third-party"}) {
    if (address == blank || (address.size() == blank.size() + 1 && address.starts_with(blank) && address.back() == '/')) {
      return true;
    }
  }
  return false;
}

void ChromiumModel::raise(const ax::Element& window, double timeout) const {
  if (*ax::attribute<bool>(window, "AXMain").answer() == true) return;
  // The address field takes the focus, and its window with it. Where Chromium cannot take the
  // keyboard so (its request is older than the last change of the X focus, as after a window
  // closed), the X server gives it, though Chromium's X windows are harder to tell apart by
  // their titles, which lag behind its windows' names.
  const auto field = addressField(window).answer();
  if (!field) fail(Failure::notFound);
  ax::requireDone(field->setAttributeValue("AXFocused", true));
  if (becameTrue(window, "AXMain", std::min(timeout, kOwnFocusSeconds))) return;
  const ax::Status raised = window.performAction("AXRaise");
  if (raised != ax::status::actionUnsupported) ax::requireDone(raised);
  waitUntilTrue(window, "AXMain", timeout);
}

void ChromiumModel::load(const ax::Element& window, const std::string& text, double timeout) const {
  const auto field = addressField(window).answer();
  if (!field) fail(Failure::notFound);
  raise(window, timeout);
  ax::requireDone(field->setAttributeValue("AXFocused", true));
  waitUntilTrue(*field, "AXFocused", timeout);
  const Shown before = shown(window);
  typeAndConfirm(window, *field, text);
  // Done once the window shows another document, or the same one at another address; for a
  // file, once it shows the one typed (Chromium has taken such text for search words, and shows
  // other documents on the way).
  const bool file = text.starts_with("file:");
  ax::waitFor(timeout, [&]() -> std::optional<bool> {
    const Shown now = shown(window);
    if (!now.answered || now.url.empty() || (now.document == before.document && now.url == before.url)) {
      return std::nullopt;
    }
    if (file && now.url != text) return std::nullopt;
    return true;
  });
}

}  // namespace quillow::chromium
