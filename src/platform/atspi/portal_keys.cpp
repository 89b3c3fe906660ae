/*
 * Obtains the user's consent to type through the desktop portal, holds the granted session for the
 * process, and can tell beforehand how that would go. Both readyPortalKeys and portalReadiness
 * start from one cached probe, which has either a connected portal with its offer or the problem
 * that ruled it out. A grant moves the connection from the probe to heldSession, and portalKeys
 * makes its routes over it, so it gives null until then.
 */
#include "platform/atspi/portal_keys.h"

#include "base/clock.h"
#include "base/deadline.h"
#include "platform/atspi/remote_desktop.h"
#include "platform/atspi/restore_token.h"

namespace quillow::atspi {
namespace {

using Kind = PortalKeysOutcome::Kind;

// Stops in the middle of a sentence: a reason follows as a bare clause without a full stop, then
// kWhatToDo, which opens with the colon.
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
  // Being static in a function, it is built on first use; it stays null until the portal grants a
  // keyboard.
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
  // The kind is read back from the problem's name, so "noAnswer" must be spelled as in problemOf.
  // With another spelling a silent portal would be reported as unavailable and no longer count as
  // a timeout.
  return {problem.problem == "noAnswer" ? Kind::noAnswer : Kind::unavailable,
          "no typed key reaches the browser in this desktop session: " + problem.hint};
}

// The portal as this process first found it: one connection and one look at what it offers,
// for doctor's look and for the keys of the same run alike.
struct Probe {
  std::unique_ptr<portal::RemoteDesktop> desktop;  // null once a problem was found, or the session held
  portal::Offer offer{};
  std::optional<ax::TrustProblem> problem{};
};

// Filled once: later calls get the first result, a failure included, and their timeoutMs goes
// unused.
Probe& probe(int timeoutMs) {
  static std::optional<Probe> probed;
  if (probed) return *probed;
  probed.emplace();
  portal::Problem problem = portal::Problem::none;
  probed->desktop = portal::RemoteDesktop::connect(timeoutMs, problem);
  if (!probed->desktop) {
    probed->problem = problemOf(problem);
    return *probed;
  }
  bool answered = true;
  // The flag tells silence from an empty offer: silence becomes noAnswer, while an empty offer,
  // like one without a keyboard, becomes noKeyboard.
  const auto offer = probed->desktop->offer(answered);
  if (!answered) {
    probed->problem = problemOf(portal::Problem::noAnswer);
  } else if (!offer || !offer->keyboard) {
    probed->problem = noKeyboard();
  } else {
    probed->offer = *offer;
    return *probed;
  }
  // Only the two problem paths get here, so a probe with a problem holds no connection.
  probed->desktop.reset();
  return *probed;
}

}  // namespace

PortalKeysOutcome readyPortalKeys(double waitSeconds, int timeoutMs) {
  auto& held = heldSession();
  // Has to come before the probe is used: after a grant the probe's desktop has been moved away
  // and is null, and the dereference below would be undefined.
  if (held) return {Kind::ready};
  Probe& probed = probe(timeoutMs);
  if (probed.problem) return unavailable(*probed.problem);
  const portal::Offer offer = probed.offer;

  // One deadline covers both start calls, so a refused token does not double the wait: of 30
  // seconds, if the first call takes 5, the second has at most 25.
  const double deadline = withinRun(monotonicSeconds() + waitSeconds);
  const std::string directory = tokenDirectory();
  const bool keeps = offer.version >= 2;
  // Below version 2 no token is read, and the block after the start calls, which keeps or drops
  // one, is skipped too.
  const auto kept = keeps ? readToken(directory) : std::nullopt;
  std::string next;
  portal::RemoteDesktop& desktop = *probed.desktop;
  auto answer = desktop.start(offer.version, kept.value_or(""), deadline, next);
  if (answer == portal::Answer::tokenRefused) {
    // A token the portal no longer takes: asked afresh.
    dropToken(directory);
    answer = desktop.start(offer.version, "", deadline, next);
  }
  // A token is spent once offered; only the one handed back now is good for the next run.
  if (keeps && answer != portal::Answer::failed && answer != portal::Answer::noAnswer) {
    // If token A was offered and B came back with the grant, B replaces it; if A was offered and
    // the user declined, none is left. After failed or noAnswer this is not reached, so a token
    // not already refused stays for the next run.
    if (answer == portal::Answer::granted && !next.empty()) {
      keepToken(directory, next);
    } else if (kept) {
      dropToken(directory);
    }
  }
  switch (answer) {
    // The move takes only the connection. The probe's offer and problem stay, so portalReadiness
    // still answers afterwards.
    case portal::Answer::granted: held = std::move(probed.desktop); return {Kind::ready};
    // Without a grant the connection stays in the probe, so a later call in this process can ask
    // again.
    case portal::Answer::declined:
      return {Kind::declined,
              "the desktop did not allow quillow to send keys (its remote-desktop request was declined), so nothing "
              "was typed: run load-url again and allow it when the desktop asks"};
    case portal::Answer::unanswered:
      return {Kind::asking,
              "the desktop is asking whether quillow may send keys, and had no answer within the timeout: run "
              "load-url again and answer the desktop's dialog, with a --timeout long enough for it (the dialog was "
              "withdrawn; nothing was typed)"};
    case portal::Answer::noAnswer: return unavailable(problemOf(portal::Problem::noAnswer));
    // A refusal that remains after the second start ends as a plain failure, not in a third try.
    case portal::Answer::tokenRefused:
    case portal::Answer::failed: break;
  }
  return {Kind::unavailable, "the desktop's remote-desktop portal failed to start a keyboard session, so nothing was "
                             "typed: quillow doctor says more"};
}

std::unique_ptr<KeyRoute> portalKeys() {
  auto& held = heldSession();
  if (!held) return nullptr;
  // Ownership stays with heldSession, so dropping a route does not end the consented session.
  return std::make_unique<PortalKeys>(*held);
}

PortalReadiness portalReadiness(int timeoutMs) {
  const Probe& probed = probe(timeoutMs);
  // The version stays 0 and tokenKept false here, so they mean something only when there is no
  // problem.
  if (probed.problem) return {probed.problem};
  const std::uint32_t version = probed.offer.version;
  // The token is looked up at each call, not cached with the probe, so one kept or dropped earlier
  // in this run is seen. Version 1 gives false without looking.
  return {std::nullopt, version, version >= 2 && readToken(tokenDirectory()).has_value()};
}

}  // namespace quillow::atspi
