#include "platform/atspi/raise.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "platform/atspi/interfaces.h"
#include "platform/atspi/keyboard.h"
#include "platform/atspi/x11.h"

namespace quillow::atspi {
namespace {

constexpr ax::Status kRefused = ax::status::actionUnsupported;

// The process's viewable X windows titled `title`, in the order the X server numbered them:
// the root's children and, under a window manager, their children (its frames hold the
// clients' windows).
std::optional<std::vector<x11::Window>> titledWindows(x11::Display& display, std::uint32_t pid,
                                                      const std::string& title) {
  const auto tops = display.topLevels();
  if (!tops) return std::nullopt;
  std::vector<x11::Window> found;
  const auto consider = [&](x11::Window window) -> std::optional<bool> {
    const auto owner = display.processOf(window);
    if (!owner) return std::nullopt;
    if (*owner != pid) return *owner == 0 ? std::optional<bool>(false) : std::optional<bool>(true);
    const auto viewable = display.viewable(window);
    const auto name = display.title(window);
    if (!viewable || !name) return std::nullopt;
    if (*viewable && *name == title) found.push_back(window);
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
  std::string title;
  if (const ax::Status status = getName(bus, window, title); status != ax::status::success) return status;
  // The window's rank among the browser's windows of the same title.
  std::vector<ObjectRef> siblings;
  if (const ax::Status status = getChildren(bus, {window.busName, ATSPI_DBUS_PATH_ROOT}, siblings);
      status != ax::status::success) {
    return status;
  }
  std::size_t rank = 0, sameTitle = 0;
  bool seen = false;
  for (const ObjectRef& sibling : siblings) {
    std::string role, name;
    if (getRoleName(bus, sibling, role) != ax::status::success || role != "frame") continue;
    if (getName(bus, sibling, name) != ax::status::success || name != title) continue;
    if (sibling == window) {
      seen = true;
      rank = sameTitle;
    }
    ++sameTitle;
  }
  if (!seen || title.empty()) return kRefused;
  const auto windows = titledWindows(*display, pid, title);
  if (!windows) return ax::status::cannotComplete;
  // A count that differs leaves the rank meaningless: better no raise than the wrong window.
  if (windows->size() != sameTitle) return kRefused;
  if (!act) return ax::status::success;
  return display->activate((*windows)[rank]) ? ax::status::success : ax::status::cannotComplete;
}

}  // namespace quillow::atspi
