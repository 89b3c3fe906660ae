#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ax/platform.h"
#include "platform/atspi/bus.h"
#include "platform/atspi/keyboard.h"
#include "platform/atspi/x11.h"

// Typing into one field of one browser window, and nowhere else. Keys go wherever the keyboard
// is when they arrive, so before every key the typist looks: the window must be the browser's
// active one, the field must hold the focus, and the X server (which learns of a focus change
// before the browser's accessibility states follow it) must show the input focus in a window of
// the browser's own process, and not in one whose title is another window's (an X title may lag
// behind a window's name, or carry less of it: Chromium leaves out the profile). The moment any
// of that does not hold, nothing more is sent. No modifier is ever locked, so no key can be left
// down by a run that is stopped halfway. One user's typing runs take turns: the first key waits
// until no other run of this user types (see holdTypingTurn).
//
// In a Wayland session the keys go through the desktop's remote-desktop portal (portal_keys.h),
// and no display server answers for the focus: the browser's own states have the last word.
namespace quillow::atspi {

// A refusal: the keys would not reach the field, or the field did not take them.
inline constexpr ax::Status kKeysRefused = ax::status::actionUnsupported;

class Typist {
 public:
  // The typist for `field`, whose window and process it finds: its keys through the registry in
  // an X11 session, through the portal session this process holds in a Wayland one. Nothing,
  // with the status, when they cannot be read, or keys cannot reach a window in this session
  // (kKeysUnavailable).
  static std::unique_ptr<Typist> make(Bus& bus, const ObjectRef& field, ax::Status& status);

  // Empties the field and types `text` into it, a character at a time; done once the field
  // reads back exactly `text` (a completion the field added removed). Text with a control
  // character, or a character the route cannot type, or that is not UTF-8, is refused before
  // any key goes out.
  ax::Status type(const std::string& text);
  // Presses one key (Return, Escape) into the field.
  ax::Status press(std::uint32_t keysym);

 private:
  Typist(Bus& bus, ObjectRef field, ObjectRef window, std::uint32_t pid, std::unique_ptr<KeyRoute> route,
         std::unique_ptr<x11::Display> display)
      : bus_(bus),
        field_(std::move(field)),
        window_(std::move(window)),
        pid_(pid),
        route_(std::move(route)),
        display_(std::move(display)) {}

  // Success when a key sent now would reach the field; kKeysRefused when it would not, or the
  // status of a read that went unanswered.
  ax::Status ready();
  // One look at all that ready() checks; `unsure` set when only the X title speaks against it.
  ax::Status look(bool& unsure);
  // Once per typist, before its first key: where the X server shows the input focus on no window
  // of the browser (a session without a window manager, where it follows the pointer, say), it
  // is given to the window's own X window, as raising the window does; then waits, within the
  // run, until a key would reach the field, giving the field the focus again should the window
  // take it to itself meanwhile (as a click that made it active does, once handled).
  ax::Status takeFocus();
  // Waits, within the run, until the field reads back `text`; removes once what the field
  // completes it with.
  ax::Status awaitText(const std::string& text);
  // Empties the field: its text selected through the accessibility interface and deleted.
  ax::Status empty();

  Bus& bus_;
  ObjectRef field_;
  ObjectRef window_;
  std::uint32_t pid_;
  std::unique_ptr<KeyRoute> route_;
  std::unique_ptr<x11::Display> display_;  // null where there is no X server to ask (Wayland)
  std::vector<std::string> otherWindows_;  // the names of the browser's other windows
  bool focusTaken_ = false;
};

// The status of a write that cannot type because keys reach no window in this session.
inline constexpr ax::Status kKeysUnavailable = ax::status::keysUnavailable;

// Waits, within the run's deadline, until no other process of this user types, then keeps the
// turn until this process ends. False when the turn did not come in time.
bool holdTypingTurn();

}  // namespace quillow::atspi
