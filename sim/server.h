#pragma once

#include <string>

#include "ax/registry_sim.h"
#include "simulated_browser.h"

namespace quillow::sim {

// Serves the simulated browser on a Unix-domain socket until SIGINT or SIGTERM. Only peers of
// this user are accepted; a peer whose executable is not in the access list gets the
// API-disabled status for every request.
class Server {
 public:
  Server(SimulatedBrowser& browser, const ax::registry::Directory& registry);

  // Binds the socket in the registry; false with `error` set when that fails.
  bool listen(const std::string& socketName, std::string& error);
  // Runs until a termination signal arrives; returns the exit status.
  int run();

 private:
  SimulatedBrowser& browser_;
  const ax::registry::Directory& registry_;
  int listenFd_ = -1;
};

}  // namespace quillow::sim
