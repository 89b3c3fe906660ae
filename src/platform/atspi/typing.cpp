#include "platform/atspi/typing.h"

#include <atspi/atspi-constants.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/clock.h"
#include "base/deadline.h"
#include "base/file_descriptor.h"
#include "platform/atspi/interfaces.h"
#include "platform/atspi/portal_keys.h"
#include "platform/atspi/raise.h"

namespace quillow::atspi {
namespace {

// Between two looks at a field that is being typed into, or at a turn to type.
constexpr double kPause = 0.01;

// How long the X server's copy of a window's title may lag behind the window's name.
constexpr double kTitleLagSeconds = 0.3;

// How long a browser may take to act on its field's own focus request: Chromium's takes 20 to
// 60 ms.
constexpr double kOwnFocusSeconds = 0.5;

void pause(double seconds) {
  timespec remaining{0, static_cast<long>(seconds * 1e9)};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// The characters of UTF-8 text; nothing when it is not UTF-8 or holds a control character,
// which typed would press a key of its own (a line break Return, a tab the next control).
std::optional<std::u32string> typable(const std::string& text) {
  if (!dbus_validate_utf8(text.c_str(), nullptr) || text.find('\0') != std::string::npos) return std::nullopt;
  std::u32string characters;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029) return std::nullopt;
    characters += c;
    i += static_cast<std::size_t>(length);
  }
  return characters;
}

// The window of `object`: its ancestor that is a child of its application's root.
ax::Status windowOf(Bus& bus, const ObjectRef& object, ObjectRef& window) {
  ObjectRef child = object;
  for (int level = 0; level < 32; ++level) {
    ObjectRef parent;
    if (const ax::Status status = getParent(bus, child, parent); status != ax::status::success) return status;
    if (parent.busName != object.busName || parent.path == ATSPI_DBUS_PATH_NULL) return ax::status::invalidElement;
    if (parent.path == ATSPI_DBUS_PATH_ROOT) {
      window = child;
      return ax::status::success;
    }
    child = std::move(parent);
  }
  return ax::status::invalidElement;
}

// Where a user's typing runs take turns: a file of the user's own in the runtime directory,
// else in /tmp.
std::string turnFile() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == geteuid() && (info.st_mode & 077) == 0) {
    return std::string(runtime) + "/quillow-typing.lock";
  }
  return "/tmp/quillow-typing-" + std::to_string(geteuid()) + ".lock";
}

}  // namespace

bool holdTypingTurn() {
  static FileDescriptor held;  // open until the process ends, which gives the turn back
  if (held) return true;
  const std::string path = turnFile();
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  struct stat info {};
  // Another user's file in /tmp would let that user hold every turn.
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return false;
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      held = std::move(fd);
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!(monotonicSeconds() + kPause < runDeadline())) return false;
    pause(kPause);
  }
}

std::unique_ptr<Typist> Typist::make(Bus& bus, const ObjectRef& field, ax::Status& status) {
  const auto session = registrySession(bus);
  if (!session) {
    status = ax::status::cannotComplete;
    return nullptr;
  }
  std::unique_ptr<KeyRoute> route;
  std::unique_ptr<x11::Display> display;
  if (session->wayland) {
    // The registry's keys reach no window there; the portal's do, once the user allowed them.
    route = portalKeys();
  } else if (!keysProblem(session)) {
    route = std::make_unique<RegistryKeys>(bus);
    display = x11::Display::open(session->display, session->authority);
    // Without the X server's word on the focus, no key goes out.
    if (!display) route.reset();
  }
  if (!route) {
    status = kKeysUnavailable;
    return nullptr;
  }
  ObjectRef window;
  if (status = windowOf(bus, field, window); status != ax::status::success) return nullptr;
  std::uint32_t pid = 0;
  if (status = getConnectionProcessId(bus, field.busName, pid); status != ax::status::success) return nullptr;
  std::vector<ObjectRef> siblings;
  if (status = getChildren(bus, {field.busName, ATSPI_DBUS_PATH_ROOT}, siblings); status != ax::status::success) {
    return nullptr;
  }
  std::vector<std::string> others;
  for (const ObjectRef& sibling : siblings) {
    std::string name;
    if (sibling == window || getName(bus, sibling, name) != ax::status::success || name.empty()) continue;
    others.push_back(std::move(name));
  }
  status = ax::status::success;
  auto typist = std::unique_ptr<Typist>(
      new Typist(bus, field, std::move(window), pid, std::move(route), std::move(display)));
  typist->otherWindows_ = std::move(others);
  return typist;
}

ax::Status Typist::ready() {
  // A title that another window bears may be this one's old one, the X server's copy lagging
  // behind: no key goes out while it is unsure, for a moment, before it is a refusal.
  const double until = std::min(runDeadline(), monotonicSeconds() + kTitleLagSeconds);
  for (;;) {
    bool unsure = false;
    const ax::Status status = look(unsure);
    if (!unsure || !(monotonicSeconds() + kPause < until)) return status;
    pause(kPause);
  }
}

ax::Status Typist::look(bool& unsure) {
  std::vector<std::uint32_t> states;
  if (const ax::Status status = getState(bus_, window_, states); status != ax::status::success) return status;
  if (!hasState(states, ATSPI_STATE_ACTIVE)) return kKeysRefused;
  if (const ax::Status status = getState(bus_, field_, states); status != ax::status::success) return status;
  if (!hasState(states, ATSPI_STATE_FOCUSED)) return kKeysRefused;
  // A Wayland compositor tells no client where the keyboard is: the browser's word is the last.
  if (!display_) return ax::status::success;
  // The X server has the last word: its focus moves first.
  const auto focused = display_->focusedProcess();
  if (!focused) return ax::status::cannotComplete;
  if (focused->process != pid_) return kKeysRefused;
  const auto xTitle = display_->title(focused->window);
  std::string name;
  if (const ax::Status status = getName(bus_, window_, name); status != ax::status::success) return status;
  if (!xTitle) return ax::status::cannotComplete;
  // The window's name is its title, to which a browser may add (Chromium: the profile).
  if (!xTitle->empty() && name.starts_with(*xTitle)) return ax::status::success;
  // A title that is another window's is that window's, or this one's old one; one that is no
  // window's lags behind.
  for (const std::string& other : otherWindows_) {
    if (other.starts_with(*xTitle)) {
      unsure = true;
      return kKeysRefused;
    }
  }
  return ax::status::success;
}

ax::Status Typist::type(const std::string& text) {
  const auto characters = typable(text);
  if (!characters) return ax::status::illegalArgument;
  for (const char32_t c : *characters) {
    if (!route_->types(c)) return ax::status::illegalArgument;
  }
  if (!holdTypingTurn()) return ax::status::cannotComplete;
  if (const ax::Status status = takeFocus(); status != ax::status::success) return status;
  // The field is emptied and read back empty first, so that the text read back at the end is
  // the one typed and not the same text already there.
  if (const ax::Status status = empty(); status != ax::status::success) return status;
  if (const ax::Status status = awaitText(""); status != ax::status::success) return status;
  for (const char32_t c : *characters) {
    if (const ax::Status status = ready(); status != ax::status::success) return status;
    if (const ax::Status status = route_->character(c); status != ax::status::success) return status;
  }
  return awaitText(text);
}

ax::Status Typist::press(std::uint32_t keysym) {
  if (!holdTypingTurn()) return ax::status::cannotComplete;
  if (const ax::Status status = takeFocus(); status != ax::status::success) return status;
  if (const ax::Status status = ready(); status != ax::status::success) return status;
  return route_->key(keysym);
}

ax::Status Typist::takeFocus() {
  if (focusTaken_) return ax::status::success;
  focusTaken_ = true;
  const auto focused = display_ ? display_->focusedProcess() : std::optional<x11::Display::Focused>();
  if (display_ && !focused) return ax::status::cannotComplete;
  if (display_ && focused->process != pid_) {
    // The field's own focus request first, as raising it does (Chromium); where the browser
    // cannot take the keyboard so (Firefox, from another application), the X server gives it.
    bool done = false;
    grabFocus(bus_, field_, done);
    const double until = std::min(runDeadline(), monotonicSeconds() + kOwnFocusSeconds);
    while (ready() == kKeysRefused && monotonicSeconds() + kPause < until) pause(kPause);
    const auto now = display_->focusedProcess();
    if (!now) return ax::status::cannotComplete;
    if (now->process != pid_) {
      if (const ax::Status status = raiseThroughX(bus_, window_); status != ax::status::success) return status;
    }
  }
  for (;;) {
    const ax::Status status = ready();
    if (status != kKeysRefused) return status;
    if (!(monotonicSeconds() + kPause < runDeadline())) return status;
    std::vector<std::uint32_t> window, field;
    if (getState(bus_, window_, window) == ax::status::success && hasState(window, ATSPI_STATE_ACTIVE) &&
        getState(bus_, field_, field) == ax::status::success && !hasState(field, ATSPI_STATE_FOCUSED)) {
      bool done = false;
      grabFocus(bus_, field_, done);
    }
    pause(kPause);
  }
}

ax::Status Typist::empty() {
  std::int32_t count = 0;
  if (const ax::Status status = getCharacterCount(bus_, field_, count); status != ax::status::success) return status;
  if (count <= 0) return ax::status::success;
  // Selected through the accessibility interface, not by Control+A: no modifier is pressed.
  bool selected = false;
  if (const ax::Status status = setSelection(bus_, field_, 0, count, selected); status != ax::status::success) {
    return status;
  }
  if (!selected) return kKeysRefused;
  if (const ax::Status status = ready(); status != ax::status::success) return status;
  return route_->key(keysym::deleteKey);
}

ax::Status Typist::awaitText(const std::string& text) {
  // The keys arrive one by one after the calls return; a field that completes what it was given
  // adds the rest selected, which a person would delete.
  bool deleted = false;
  for (;;) {
    std::string now;
    if (const ax::Status status = getText(bus_, field_, now); status != ax::status::success) return status;
    if (now == text) return ax::status::success;
    if (!deleted && !text.empty() && now.size() > text.size() && now.starts_with(text)) {
      deleted = true;
      if (const ax::Status status = ready(); status != ax::status::success) return status;
      if (const ax::Status status = route_->key(keysym::deleteKey); status != ax::status::success) return status;
      continue;
    }
    if (!(monotonicSeconds() + kPause < runDeadline())) return kKeysRefused;
    pause(kPause);
  }
}

}  // namespace quillow::atspi
