#include "platform/atspi/raise.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "platform/atspi/interfaces.h"
#include "platform/atspi/keyboard.h"
#include "platform/atspi/x11.h"

namespace quillow::atspi {
namespace {

constexpr ax::Status kRefused = ax::status::actionUnsupported;

// The process's viewable X windows, each with its title, in the order the X server numbered
// them: the root's children and, under a window manager, their children (its frames hold the
// clients' windows).
struct XWindow {
  x11::Window window;
  std::string title;
  bool browser;  // its WM_WINDOW_ROLE is "browser", as Firefox and Chromium give their windows
  friend bool operator<(const XWindow& a, const XWindow& b) { return a.window < b.window; }
};

std::optional<std::vector<XWindow>> titledWindows(x11::Display& display, std::uint32_t pid) {
  const auto tops = display.topLevels();
  if (!tops) return std::nullopt;
  std::vector<XWindow> found;
  const auto consider = [&](x11::Window window) -> std::optional<bool> {
    const auto owner = display.processOf(window);
    if (!owner) return std::nullopt;
    if (*owner != pid) return *owner == 0 ? std::optional<bool>(false) : std::optional<bool>(true);
    const auto viewable = display.viewable(window);
    const auto name = display.title(window);
    const auto role = display.property(window, "WM_WINDOW_ROLE");
    if (!viewable || !name || !role) return std::nullopt;
    if (*viewable) found.push_back({window, *name, *role && **role == "browser"});
    return true;
  };
  for (const x11::Window top : *tops) {
    const auto named = consider(top);
    if (!named) return std::nullopt;
    if (*named) continue;
    // No process named: a window manager's frame, perhaps.
    const auto children = display.children(top);
    if (!children) continue;  // gone meanwhile
    for (const x11::Window child : *children) {
      if (!consider(child)) return std::nullopt;
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

ax::Status raiseThroughX(Bus& bus, const ObjectRef& window, bool act) {
  const auto session = registrySession(bus);
  if (!session) return ax::status::cannotComplete;
  if (session->wayland || session->display.empty()) return kRefused;
  auto display = x11::Display::open(session->display, session->authority);
  if (!display) return kRefused;
  std::uint32_t pid = 0;
  if (const ax::Status status = getConnectionProcessId(bus, window.busName, pid); status != ax::status::success) {
    return status;
  }
  std::string name;
  if (const ax::Status status = getName(bus, window, name); status != ax::status::success) return status;
  const auto windows = titledWindows(*display, pid);
  if (!windows) return ax::status::cannotComplete;
  std::vector<ObjectRef> siblings;
  if (const ax::Status status = getChildren(bus, {window.busName, ATSPI_DBUS_PATH_ROOT}, siblings);
      status != ax::status::success) {
    return status;
  }
  // The browser's windows on each side, in the order it made them: the X server numbers a
  // client's windows so, and the browser lists its windows so. Where it marks its X windows as
  // browser windows, those stand for its named frames (Chromium's unnamed ones are helpers);
  // otherwise the X windows that bear a title the window's name begins with stand for the
  // frames whose names begin so (an X title may carry less than the name: Chromium leaves out
  // the profile).
  std::vector<x11::Window> candidates;
  std::string title;
  const bool marked = std::any_of(windows->begin(), windows->end(), [](const XWindow& w) { return w.browser; });
  if (marked) {
    for (const XWindow& w : *windows) {
      if (w.browser) candidates.push_back(w.window);
    }
  } else {
    for (const XWindow& w : *windows) {
      if (!w.title.empty() && name.starts_with(w.title) && w.title.size() > title.size()) title = w.title;
    }
    if (title.empty()) return kRefused;
    for (const XWindow& w : *windows) {
      if (w.title == title) candidates.push_back(w.window);
    }
  }
  std::size_t rank = 0, count = 0;
  bool seen = false;
  for (const ObjectRef& sibling : siblings) {
    std::string role, siblingName;
    if (getRoleName(bus, sibling, role) != ax::status::success || role != "frame") continue;
    if (getName(bus, sibling, siblingName) != ax::status::success || siblingName.empty()) continue;
    if (!marked && !siblingName.starts_with(title)) continue;
    if (sibling == window) {
      seen = true;
      rank = count;
    }
    ++count;
  }
  // A count that differs leaves the rank meaningless: better no raise than the wrong window.
  if (!seen || candidates.size() != count) return kRefused;
  if (!act) return ax::status::success;
  return display->activate(candidates[rank]) ? ax::status::success : ax::status::cannotComplete;
}

}  // namespace quillow::atspi
