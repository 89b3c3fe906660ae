#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"

// The X server of the session, asked directly: the key events that the accessibility registry
// synthesises go to whichever X window holds the input focus when they arrive, and the server
// learns of a focus change before the browser's accessibility states follow it. A few requests of
// the core protocol are all this needs, spoken over the server's local socket.
namespace quillow::atspi::x11 {

using Window = std::uint32_t;

// A connection to the X server on this machine that $DISPLAY names.
class Display {
 public:
  // Connects and introduces itself (with the MIT-MAGIC-COOKIE-1 of $XAUTHORITY, or of
  // ~/.Xauthority, where one is there for the display), within a second and the run's deadline.
  // Nothing when $DISPLAY is unset or names another machine, or the server refuses or does not
  // answer in time.
  static std::unique_ptr<Display> open();

  // The same, for a display named in the form of $DISPLAY (":0", "unix:1.0"), with the
  // authority file at `authority` (empty: none).
  static std::unique_ptr<Display> open(std::string_view name, const std::string& authority);

  // Each request below waits for its reply a second at most, and never past the run's deadline;
  // nothing when the server does not answer by then, or answers with an error (a window gone).

  // The window that holds the input focus; 0 when none does (None, or the pointer's root).
  std::optional<Window> focus();
  // The window's parent; 0 for the root.
  std::optional<Window> parent(Window window);
  // The window's children, bottom to top.
  std::optional<std::vector<Window>> children(Window window);
  // The root's children.
  std::optional<std::vector<Window>> topLevels() { return children(root_); }
  // Whether the window is mapped and all its ancestors too.
  std::optional<bool> viewable(Window window);
  // A property of the window as bytes ("_NET_WM_PID", "WM_WINDOW_ROLE", ...); absent (an empty
  // optional inside) when the window does not have it.
  std::optional<std::optional<std::string>> property(Window window, std::string_view name);
  // The window's title: _NET_WM_NAME, else WM_NAME; empty when it has neither.
  std::optional<std::string> title(Window window);
  // The process that says it owns the window (_NET_WM_PID); 0 when the window does not say.
  std::optional<std::uint32_t> processOf(Window window);
  // The window's modifier keys and buttons held or locked now (the core state's mask).
  std::optional<std::uint16_t> modifiers();

  // Gives the window the input focus and raises it: asks the window manager to (the request a
  // task bar makes) where one runs, else does what a desktop without one does for the window a
  // person clicks. True once the server has taken the request.
  bool activate(Window window);

  // The window of the top-level window that holds the input focus, and the process that owns
  // it: the focus window or its nearest ancestor that names its process. Nothing when either
  // cannot be read; a process of 0 when no window on the way names one, or nothing holds the focus.
  struct Focused {
    Window window = 0;
    std::uint32_t process = 0;
  };
  std::optional<Focused> focusedProcess();

 private:
  Display(FileDescriptor socket, Window root) : socket_(std::move(socket)), root_(root) {}

  // Sends one request (its length in 4-byte units already in it) and reads its reply: the
  // reply's bytes, or nothing on an error, a broken connection or the deadline.
  std::optional<std::string> request(const std::string& bytes, bool hasReply = true);
  std::optional<std::uint32_t> atom(std::string_view name);

  std::vector<std::pair<std::string, std::uint32_t>> atoms_;  // those asked for so far
  FileDescriptor socket_;
  Window root_;
  std::uint16_t sequence_ = 0;
};

// The cookie for `display` (its number, as in ":0") from the authority file's bytes, for a
// local connection from `host`; empty when the file holds none.
std::string cookieFor(std::string_view authorityFile, std::string_view host, std::string_view display);

}  // namespace quillow::atspi::x11
