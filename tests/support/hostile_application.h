#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/file_descriptor.h"
#include "platform/sim/registry.h"
#include "platform/sim/wire.h"
#include "support/sim_process.h"

namespace quillow::testing {

// An application that registers like quillow-sim but answers each request with whatever
// `answer` returns: raw bytes, which need not be a well-formed reply. It serves on a thread of
// its own until the object goes; a call that fails there, other than a peer hanging up, fails
// the test.
class HostileApplication {
 public:
  using Answer = std::function<std::string(const ax::wire::Request&)>;

  // Registered in `registry` as "org.example.hostile". Throws when it cannot be.
  HostileApplication(const Registry& registry, Answer answer);
  // One that listens at `socketPath` without registering: in the place of another's socket.
  HostileApplication(const std::string& socketPath, Answer answer);
  ~HostileApplication();
  HostileApplication(const HostileApplication&) = delete;
  HostileApplication& operator=(const HostileApplication&) = delete;

  // How many requests came.
  int requests() const { return requests_; }

 private:
  void serve();

  Answer answer_;
  std::optional<ax::registry::Directory> directory_;
  std::optional<ax::registry::Registration> registration_;
  FileDescriptor listening_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace quillow::testing
