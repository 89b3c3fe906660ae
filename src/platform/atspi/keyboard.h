#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ax/platform.h"
#include "platform/atspi/bus.h"

// The routes by which typed keys reach a browser's window in a desktop session. A route sends
// keys to whatever holds the keyboard when they arrive: the checks that they go where they should
// are the typist's (typing.h), made before every key.
namespace quillow::atspi {

// X keysyms of the keys quillow presses.
namespace keysym {
inline constexpr std::uint32_t returnKey = 0xff0d;
inline constexpr std::uint32_t escape = 0xff1b;
inline constexpr std::uint32_t deleteKey = 0xffff;
}  // namespace keysym

class KeyRoute {
 public:
  virtual ~KeyRoute() = default;
  // Types one character: a press and a release, the modifiers it needs held only meanwhile.
  virtual ax::Status character(char32_t character) = 0;
  // Presses and releases the key with this keysym, without a modifier.
  virtual ax::Status key(std::uint32_t keysym) = 0;
  // Whether the route can type the character at all: checked for a whole text before any of it
  // goes out.
  virtual bool types(char32_t character) const {
    (void)character;
    return true;
  }
};

// The accessibility registry's synthetic keys (DeviceEventController.GenerateKeyboardEvent). The
// registry sends them through the X server, to the window that holds its input focus.
class RegistryKeys final : public KeyRoute {
 public:
  explicit RegistryKeys(Bus& bus) : bus_(bus) {}
  ax::Status character(char32_t character) override;
  ax::Status key(std::uint32_t keysym) override;

 private:
  Bus& bus_;
};

namespace portal {
class RemoteDesktop;
}

// The desktop's remote-desktop portal (remote_desktop.h), in a session the user allowed: each
// character as its keysym, so that the user's keyboard layout does not change what is typed.
class PortalKeys final : public KeyRoute {
 public:
  explicit PortalKeys(portal::RemoteDesktop& desktop) : desktop_(desktop) {}
  ax::Status character(char32_t character) override;
  ax::Status key(std::uint32_t keysym) override;
  // False for a character without a keysym (see keysym.h).
  bool types(char32_t character) const override;

 private:
  portal::RemoteDesktop& desktop_;
};

// What the session's registry sees: the X display it sends keys to and its authority file, and
// whether it runs in a Wayland session, where its keys reach no window.
struct RegistrySession {
  std::string display;    // its $DISPLAY; empty without one
  std::string authority;  // its $XAUTHORITY, or its home's .Xauthority
  bool wayland = false;   // $WAYLAND_DISPLAY is set for it
};

// The registry's session, from its process's environment when this user may read it, else from
// this process's own (they share the desktop session). Nothing when the registry does not answer.
std::optional<RegistrySession> registrySession(Bus& bus);

// Why keys cannot reach the browser's windows in this session, for doctor and for the failure of
// a command that types: nothing when the registry's keys can, through an X display.
std::optional<ax::TrustProblem> keysProblem(const std::optional<RegistrySession>& session);

}  // namespace quillow::atspi
