/*
 * Finds known browsers on the session's accessibility bus, says what stands in the way of reading
 * them, and works out how typed keys would reach them. The bus is joined by the first method that
 * needs it, and the outcome, good or bad, is kept for the object's life. runningApplications has
 * to run before createApplication, which knows only the process identifiers recorded there. For
 * typing, the registry's session decides the route: the desktop portal on Wayland, the registry
 * itself otherwise.
 */
#include "platform/atspi/platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/atspi/element.h"
#include "platform/atspi/interfaces.h"
#include "platform/atspi/keyboard.h"
#include "platform/atspi/portal_keys.h"
#include "platform/atspi/typing.h"
#include "platform/atspi/x11.h"

namespace quillow::atspi {
namespace {

using ax::TrustProblem;

// The applications quillow knows on the bus: the bundle identifier that names each, the name the
// application publishes as its accessible name, whether it reads the session's accessibility
// setting only when it starts, and whether it keeps its windows' states (which one is active) up
// to date only while a client listens for their changes.
struct KnownApplication {
  std::string_view bundleId;
  // Compared whole and with case against the name read from the bus: "Firefox" matches, "firefox"
  // does not.
  std::string_view name;
  bool readsAccessibilityAtStart;
  bool statesNeedAListener;
};
constexpr std::array kKnownApplications{
    KnownApplication{"org.mozilla.firefox", "Firefox", false, false},
    KnownApplication{"org.chromium.Chromium", "Chromium", true, true},
};

// Null for an identifier outside the table. The pointer leads into a constant with static storage,
// so callers may hold it without owning anything.
const KnownApplication* known(std::string_view bundleId) {
  const auto found = std::find_if(kKnownApplications.begin(), kKnownApplications.end(),
                                  [&](const KnownApplication& a) { return a.bundleId == bundleId; });
  return found == kKnownApplications.end() ? nullptr : &*found;
}

// Until the core sets one.
constexpr int kDefaultTimeoutMs = 1000;

// The command that switches accessibility on for the running session.
constexpr std::string_view kSwitchOn =
    "gsettings set org.gnome.desktop.interface toolkit-accessibility true, or for this session only: "
    "dbus-send --session --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set "
    "string:org.a11y.Status string:IsEnabled variant:boolean:true";

// What a person can do about a bus that could not be joined.
TrustProblem problemOf(const JoinOutcome& outcome) {
  // Used only in the wording of noSessionBus, where an empty value counts as unset, so that the
  // message does not offer "/bus" as a path.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // There is no default case, so a compiler that checks switches over enums can point out a new
  // BusProblem without a text.
  switch (outcome.problem) {
    case BusProblem::noSessionBus:
      return {"noSessionBus",
              std::string("No session bus: DBUS_SESSION_BUS_ADDRESS is not set, and ") +
                  (runtime == nullptr || *runtime == '\0' ? std::string("neither is XDG_RUNTIME_DIR")
                                                          : "there is no bus socket of this user at " +
                                                                std::string(runtime) + "/bus") +
                  ". Run quillow in the desktop session of the browser, or set DBUS_SESSION_BUS_ADDRESS to that "
                  "session's bus (for a systemd session: export "
                  "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/$(id -u)/bus)."};
    case BusProblem::refusedAddress:
      // An outcome with no variable is worded as an address that org.a11y.Bus gave; otherwise the
      // sentence opens with the variable's name, so that the person knows which setting to change.
      return {"refusedBusAddress",
              (outcome.variable.empty() ? std::string("The session's accessibility launcher (org.a11y.Bus) gives")
                                        : outcome.variable) +
                  " an address with the transport \"" + outcome.transport +
                  "\", which quillow does not connect through (it could start a program); quillow joins buses at "
                  "unix: addresses only. Set it to the bus's unix:path=... address."};
    case BusProblem::sessionBusUnreachable:
      return {"sessionBusUnreachable",
              "The session bus (from " + outcome.variable +
                  ") does not answer, or refuses this user. Check it with: dbus-send --session --print-reply "
                  "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId"};
    case BusProblem::otherUser:
      return {"busOfAnotherUser",
              "The " + (outcome.variable.empty() ? std::string("accessibility bus") : "bus from " + outcome.variable) +
                  " is run by another user than this one; quillow talks only to the buses of its own user. Run "
                  "quillow as the user of the browser's desktop session."};
    case BusProblem::noAccessibilityBus:
      return {"noAccessibilityBus",
              "The session bus has no working accessibility bus (org.a11y.Bus): install at-spi2-core, then check "
              "it with: dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress"};
    case BusProblem::none: break;
  }
  // Reached when the bus is null but the outcome names no problem, so there is no hint to give.
  return {"notTrusted", ""};
}

class AtspiPlatform final : public ax::Platform {
 public:
  bool isProcessTrusted() override {
    Bus* joined = bus();
    return joined != nullptr && joined->accessibilityOn();
  }

  // Nothing means trusted. The bus comes first because the accessibility setting is read over it,
  // and because bus() fills the joinOutcome_ that problemOf explains.
  std::optional<TrustProblem> trustFor(std::string_view bundleId) override {
    Bus* joined = bus();
    if (joined == nullptr) return problemOf(joinOutcome_);
    if (joined->accessibilityOn()) return std::nullopt;
    const KnownApplication* application = known(bundleId);
    // An unknown identifier has no entry and gets the general wording. Chromium's entry adds the
    // advice to start it again, since switching the setting on does not reach one that is already
    // running.
    const std::string then = application == nullptr || !application->readsAccessibilityAtStart
                                 ? "; browsers such as Firefox follow within seconds."
                                 : "; " + std::string(application->name) +
                                       " reads the setting only when it starts: start it again after.";
    return TrustProblem{"accessibilityOff", "Accessibility is off in this desktop session, so browsers publish no "
                                            "interface. Switch it on: " +
                                                std::string(kSwitchOn) + then};
  }

  bool claims(std::string_view bundleId) const override { return known(bundleId) != nullptr; }

  // For an unknown identifier the answer is yes and holdTypingTurn is not called, so no turn is
  // taken for it.
  bool takeTypingTurn(std::string_view bundleId) override { return known(bundleId) == nullptr || holdTypingTurn(); }

  ax::Typing typing(std::string_view bundleId) override {
    if (known(bundleId) == nullptr) return {};
    // The registry is the assumed route until the session proves to be Wayland. Without a bus this
    // assumption is returned as it stands, with no problem of its own.
    ax::Typing typing{true, "registry", std::nullopt};
    Bus* joined = bus();
    if (joined == nullptr) return typing;  // the trust check says what is wrong
    const auto session = registrySession(*joined);
    // A session that could not be read does not return here: it goes on to keysProblem as an empty
    // optional.
    if (session && session->wayland) {
      typing.route = "portal";
      const PortalReadiness portal = portalReadiness(timeoutMs_);
      typing.problem = portal.problem;
      if (!portal.problem) {
        typing.version = portal.version;
        // Version 1 gives askEveryRun whatever tokenKept says. Version 2 gives stored with a kept
        // token and askOnce without one.
        typing.consent = portal.version < 2 ? "askEveryRun" : portal.tokenKept ? "stored" : "askOnce";
      }
      return typing;
    }
    typing.problem = keysProblem(session);
    // The order matters: session is dereferenced here, so this relies on keysProblem reporting an
    // empty session as a problem, which skips the display test.
    if (!typing.problem && !x11::Display::open(session->display, session->authority)) {
      typing.problem = TrustProblem{"noDisplay", "The X display " + session->display +
                                                     " of the accessibility registry does not answer quillow, which "
                                                     "asks it where the keyboard is before every key: run quillow in "
                                                     "the desktop session of that display."};
    }
    return typing;
  }

  // Nothing means that no consent stands in the way, not that keys are sure to arrive: an unknown
  // identifier, a missing bus and an X11 session all return it.
  std::optional<ax::KeysRefusal> readyKeys(std::string_view bundleId, double timeout) override {
    if (known(bundleId) == nullptr) return std::nullopt;
    Bus* joined = bus();
    if (joined == nullptr) return std::nullopt;  // the trust check says what is wrong
    const auto session = registrySession(*joined);
    if (!session || !session->wayland) return std::nullopt;  // the registry's keys need no consent
    const PortalKeysOutcome outcome = readyPortalKeys(timeout, timeoutMs_);
    if (outcome.kind == PortalKeysOutcome::Kind::ready) return std::nullopt;
    // An unanswered dialog and a silent portal both count as running out of time. A declined
    // request or an unavailable portal gives a refusal with timedOut false.
    const bool timedOut =
        outcome.kind == PortalKeysOutcome::Kind::asking || outcome.kind == PortalKeysOutcome::Kind::noAnswer;
    return ax::KeysRefusal{timedOut, outcome.reason};
  }

  // Success with an empty list means the application was not found; cannotComplete means that this
  // could not be established.
  ax::Status runningApplications(std::string_view bundleId, std::vector<ax::RunningApplication>& running) override {
    running.clear();
    const KnownApplication* application = known(bundleId);
    if (application == nullptr) return ax::status::success;
    Bus* joined = bus();
    if (joined == nullptr) return ax::status::success;  // no bus, no application on it
    std::vector<ObjectRef> applications;
    if (const ax::Status listed = getChildren(*joined, desktop(), applications); listed != ax::status::success) {
      return ax::status::cannotComplete;  // the registry did not say
    }
    // Chromium tells which of its windows is active only to a client that listens for state
    // changes: this run does, while it lasts.
    if (application->statesNeedAListener && !listening_) {
      // The flag is set only on success, so a failed registration is tried again at the next call.
      // The listing goes on either way.
      listening_ = registerEvent(*joined, "object:state-changed") == ax::status::success;
    }
    // Remembers that some candidate stayed silent. If one gives cannotComplete and no other is
    // called "Firefox", the search for Firefox ends in cannotComplete; if a Firefox was found as
    // well, the silence does not matter.
    bool unanswered = false;
    for (const ObjectRef& candidate : applications) {
      std::string name;
      const ax::Status named = getName(*joined, candidate, name);
      if (named != ax::status::success) {
        // Gone meanwhile, or not answering: a stopped browser is one of these.
        unanswered = unanswered || named == ax::status::cannotComplete;
        continue;
      }
      if (name != application->name) continue;
      std::uint32_t pid = 0;
      // The upper bound protects the casts below: 0x7fffffff is the largest value a signed 32-bit
      // number holds, and 0x80000000 would come out negative.
      if (getConnectionProcessId(*joined, candidate.busName, pid) != ax::status::success || pid == 0 ||
          pid > 0x7fffffff) {
        continue;  // no longer on the bus
      }
      // Kept for createApplication, which is given only the number and needs the bus object behind
      // it.
      listed_.emplace_back(static_cast<std::int32_t>(pid), candidate);
      running.push_back({static_cast<std::int32_t>(pid), std::string(application->name), true});
    }
    // An application that did not answer may be the one asked for.
    if (running.empty() && unanswered) return ax::status::cannotComplete;
    return ax::status::success;
  }

  ax::Element createApplication(std::int32_t processIdentifier) override {
    // Looks only at what an earlier runningApplications recorded. A number not listed by then gets
    // the unconnected element below, even if such a process runs.
    for (const auto& [pid, application] : listed_) {
      if (pid == processIdentifier && bus_) return ax::Element(std::make_shared<Element>(bus_, application));
    }
    // Like any platform's, an application that is not there still gives an element; it
    // answers nothing.
    return ax::Element(std::make_shared<Element>(Bus::unconnected(), ObjectRef{}));
  }

  std::string trustHint() const override {
    return "For a browser on the desktop, switch accessibility on: " + std::string(kSwitchOn) + ".";
  }

  std::string runningHint(std::string_view bundleId) const override {
    const KnownApplication* application = known(bundleId);
    if (application == nullptr) {
      std::string list;
      for (const KnownApplication& each : kKnownApplications) {
        // The separator goes before each entry but the first: "org.mozilla.firefox (Firefox),
        // org.chromium.Chromium (Chromium)".
        list += (list.empty() ? "" : ", ") + std::string(each.bundleId) + " (" + std::string(each.name) + ")";
      }
      return "On the accessibility bus quillow knows " + list + ": name one with --bundle-id or QUILLOW_BUNDLE_ID.";
    }
    const std::string name(application->name);
    return "Start " + name + " in this desktop session, so that it shows on the accessibility bus; started with "
           "--headless it publishes no interface. For a private headless session with " + name +
           " in it, see scripts/browser-session.";
  }

  void setMessagingTimeout(float seconds) override {
    // Written as a negation so that NaN is turned away along with zero and negative values; the
    // earlier timeout then stays.
    if (!(seconds > 0)) return;
    // Rounds up so that a tiny timeout does not become 0 ms: 0.0004 s is 0.4 ms and gives 1. The
    // cap is the largest int, which keeps the cast defined for huge or infinite input.
    timeoutMs_ = static_cast<int>(std::min(std::ceil(static_cast<double>(seconds) * 1000.0), 2147483647.0));
    // A bus that is not joined yet needs nothing here, since bus() passes timeoutMs_ to the join.
    if (bus_) bus_->setTimeout(timeoutMs_);
  }

 private:
  // The bus, joined on first use; null when it cannot be reached.
  Bus* bus() {
    // The flag is set whatever the join gives, so a failed join is not repeated: later calls
    // return null at once, and joinOutcome_ still holds the reason.
    if (!joined_) {
      joined_ = true;
      joinOutcome_ = Bus::join(timeoutMs_);
      bus_ = joinOutcome_.bus;
    }
    return bus_.get();
  }

  int timeoutMs_ = kDefaultTimeoutMs;
  bool joined_ = false;
  // True once the registry has accepted the state-change registration, so that it is made once for
  // this object.
  bool listening_ = false;
  JoinOutcome joinOutcome_;
  // Shared because the elements made by createApplication are given it too.
  std::shared_ptr<Bus> bus_;
  // Process identifier and root object of the applications that runningApplications has reported.
  std::vector<std::pair<std::int32_t, ObjectRef>> listed_;
};

}  // namespace
}  // namespace quillow::atspi

namespace quillow::ax {

// No bus is touched here, so making the platform does not depend on a desktop session; a missing
// one shows up in the answers later.
std::unique_ptr<Platform> atspiPlatform() { return std::make_unique<atspi::AtspiPlatform>(); }

}  // namespace quillow::ax
