#pragma once

#include <cstddef>
#include <string>

#include "base/file_descriptor.h"
#include "platform/sim/registry.h"
#include "sim/simulated_browser.h"
#include "sim/trace.h"

namespace quillow::sim {

// Limits that keep one peer from stalling the others or growing the simulated browser.
// Peers served at once. Beyond that, or out of descriptors, a new connection takes the place
// of a peer that was refused, or else of the peer idle the longest, or waits in the listen queue.
inline constexpr std::size_t kMaxPeers = 128;
// Answers not yet sent to one peer (queued or held back by a delay). A peer whose answers would
// exceed it is dropped; a single answer, up to the message limit, always fits an empty queue.
inline constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;
// The largest request taken from a peer not known to be granted.
inline constexpr std::size_t kMaxUncheckedMessage = 64 * 1024;
// A peer that neither sends nor receives anything for this long, while no answer of its is
// held back, is dropped.
inline constexpr double kIdleSeconds = 5.0;
// A peer that leaves a request half sent for this long is dropped.
inline constexpr double kPartialRequestSeconds = 2.0;

// Serves the simulated browser on a Unix-domain socket until SIGINT or SIGTERM. Only peers of
// this user are accepted. A peer is answered only while it is the process that connected, that
// process still runs the executable it ran then, and that executable was on the access list
// when it connected; any other peer gets the API-disabled status for its first request and is
// then disconnected. Answers are sent without blocking, each after the delay the browser gives
// it, and a peer is served for a few milliseconds at a time, so that no peer waits for another.
class Server {
 public:
  Server(SimulatedBrowser& browser, const ax::registry::Directory& registry, Trace& trace);

  // Binds the socket in the registry; false with `error` set when that fails.
  bool listen(const std::string& socketName, std::string& error);
  // Runs until a termination signal arrives; returns the exit status.
  int run();

 private:
  SimulatedBrowser& browser_;
  const ax::registry::Directory& registry_;
  Trace& trace_;
  FileDescriptor listening_;
};

}  // namespace quillow::sim
