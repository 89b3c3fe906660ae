#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ax/platform.h"
#include "platform/atspi/keyboard.h"

// Keys through the desktop's remote-desktop portal, for a Wayland session, where the
// accessibility registry's keys reach no window. The user consents through the desktop's own
// dialog; where the portal can keep that consent (version 2 and later), the token it hands back
// is kept for the next run (restore_token.h), so that it asks once. One session per process,
// held until the process ends.
namespace quillow::atspi {

// How readying the portal's keys went.
struct PortalKeysOutcome {
  enum class Kind {
    ready,        // keys may go
    declined,     // the user did not allow them
    asking,       // the desktop was still asking when the wait ended; its dialog was withdrawn
    unavailable,  // no portal that sends keys, or it failed
    noAnswer,     // the portal did not answer
  };
  Kind kind = Kind::unavailable;
  std::string reason{};  // one sentence for a person; empty when ready
};

// Readies keys through the portal for the rest of this process: with the kept consent where
// there is one, else asking the user, waiting for the answer at most `waitSeconds` and within
// the run; each call that needs no person waits `timeoutMs` at most. Keeps the token the portal
// hands back, and drops one that no longer works (then the user is asked at once). Once ready,
// it returns at once.
PortalKeysOutcome readyPortalKeys(double waitSeconds, int timeoutMs);

// A route for the keys through the portal session this process holds; null before
// readyPortalKeys made one.
std::unique_ptr<KeyRoute> portalKeys();

// Whether keys could go through the portal, and how the user's consent stands, found without
// asking the user anything. The portal is looked at once per process: readyPortalKeys goes on
// from what this found.
struct PortalReadiness {
  std::optional<ax::TrustProblem> problem;  // why no key would go; nothing when they would
  std::uint32_t version = 0;                // the portal's interface version
  bool tokenKept = false;                   // a consent is kept for the next run
};
PortalReadiness portalReadiness(int timeoutMs);

}  // namespace quillow::atspi
