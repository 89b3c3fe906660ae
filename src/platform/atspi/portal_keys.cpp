#include "platform/atspi/portal_keys.h"

#include "base/clock.h"
#include "base/deadline.h"
#include "platform/atspi/remote_desktop.h"
#include "platform/atspi/restore_token.h"

namespace quillow::atspi {
namespace {

using Kind = PortalKeysOutcome::Kind;

// Each call to the portal that needs no person waits this long at most.
constexpr int kCallTimeoutMs = 1000;

constexpr const char* kNoPortalHint =
    "This is a Wayland desktop session, where keys reach a window only through the desktop's remote-desktop portal "
    "(org.freedesktop.portal.RemoteDesktop), and ";
constexpr const char* kWhatToDo =
    ": install xdg-desktop-portal with the desktop's own backend (xdg-desktop-portal-gnome for GNOME, "
    "xdg-desktop-portal-kde for KDE Plasma), or use an X11 session (on the login screen, a session \"on Xorg\") for "
    "load-url; every other command works.";

// The process's portal session, held until the process ends: the portal ends it when the
// connection goes.
std::unique_ptr<portal::RemoteDesktop>& heldSession() {
  static std::unique_ptr<portal::RemoteDesktop> held;
  return held;
}

// Why there is no portal to send keys through, for doctor and for a failure.
ax::TrustProblem problemOf(portal::Problem problem) {
  switch (problem) {
    case portal::Problem::noAnswer:
      return {"noAnswer", "The session bus or its desktop portal did not answer; try again when the desktop is less busy."};
    case portal::Problem::otherUser:
      return {"portalOfAnotherUser",
              "The desktop portal on the session bus (org.freedesktop.portal.Desktop) is run by another user than this "
              "one; quillow sends keys only through a portal of its own user's. Run quillow as the user of the "
              "desktop session."};
    case portal::Problem::noSessionBus:
      return {"waylandSession", std::string(kNoPortalHint) + "there is no session bus to reach it on" + kWhatToDo};
    case portal::Problem::noPortal:
    case portal::Problem::none: break;
  }
  return {"waylandSession", std::string(kNoPortalHint) + "the session bus has no desktop portal" + kWhatToDo};
}

ax::TrustProblem noKeyboard() {
  return {"waylandSession",
          std::string(kNoPortalHint) + "the desktop portal offers no remote-desktop keyboard (its backend has none: "
                                       "xdg-desktop-portal-gtk, for one)" + kWhatToDo};
}

PortalKeysOutcome unavailable(const ax::TrustProblem& problem) {
  return {problem.problem == "noAnswer" ? Kind::noAnswer : Kind::unavailable,
          "no typed key reaches the browser in this desktop session: " + problem.hint};
}

}  // namespace

PortalKeysOutcome readyPortalKeys(double waitSeconds) {
  auto& held = heldSession();
  if (held) return {Kind::ready};
  portal::Problem problem = portal::Problem::none;
  auto desktop = portal::RemoteDesktop::connect(kCallTimeoutMs, problem);
  if (!desktop) return unavailable(problemOf(problem));
  bool answered = true;
  const auto offer = desktop->offer(answered);
  if (!answered) return unavailable(problemOf(portal::Problem::noAnswer));
  if (!offer || !offer->keyboard) return unavailable(noKeyboard());

  const double deadline = withinRun(monotonicSeconds() + waitSeconds);
  const std::string directory = tokenDirectory();
  const bool keeps = offer->version >= 2;
  const auto kept = keeps ? readToken(directory) : std::nullopt;
  std::string next;
  auto answer = desktop->start(offer->version, kept.value_or(""), deadline, next);
  if (answer == portal::Answer::tokenRefused) {
    // A token the portal no longer takes: asked afresh.
    dropToken(directory);
    answer = desktop->start(offer->version, "", deadline, next);
  }
  // A token is spent once offered; only the one handed back now is good for the next run.
  if (keeps && answer != portal::Answer::failed) {
    if (answer == portal::Answer::granted && !next.empty()) {
      keepToken(directory, next);
    } else if (kept) {
      dropToken(directory);
    }
  }
  switch (answer) {
    case portal::Answer::granted: held = std::move(desktop); return {Kind::ready};
    case portal::Answer::declined:
      return {Kind::declined,
              "the desktop did not allow quillow to send keys (its remote-desktop request was declined), so nothing "
              "was typed: run load-url again and allow it when the desktop asks"};
    case portal::Answer::unanswered:
      return {Kind::asking,
              "the desktop is asking whether quillow may send keys, and had no answer within the timeout: run "
              "load-url again and answer the desktop's dialog, with a --timeout long enough for it (the dialog was "
              "withdrawn; nothing was typed)"};
    case portal::Answer::tokenRefused:
    case portal::Answer::failed: break;
  }
  return {Kind::unavailable, "the desktop's remote-desktop portal failed to start a keyboard session, so nothing was "
                             "typed: quillow doctor says more"};
}

std::unique_ptr<KeyRoute> portalKeys() {
  auto& held = heldSession();
  if (!held) return nullptr;
  return std::make_unique<PortalKeys>(*held);
}

PortalReadiness portalReadiness(int timeoutMs) {
  PortalReadiness readiness;
  portal::Problem problem = portal::Problem::none;
  auto desktop = portal::RemoteDesktop::connect(timeoutMs, problem);
  if (!desktop) {
    readiness.problem = problemOf(problem);
    return readiness;
  }
  bool answered = true;
  const auto offer = desktop->offer(answered);
  if (!answered) {
    readiness.problem = problemOf(portal::Problem::noAnswer);
    return readiness;
  }
  if (!offer || !offer->keyboard) {
    readiness.problem = noKeyboard();
    return readiness;
  }
  readiness.version = offer->version;
  readiness.tokenKept = offer->version >= 2 && readToken(tokenDirectory()).has_value();
  return readiness;
}

}  // namespace quillow::atspi
