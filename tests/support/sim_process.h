#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace quillow::testing {

// A private registry (its own XDG_RUNTIME_DIR) for one test, removed with the object.
class Registry {
 public:
  Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::string& runtimeDir() const { return runtimeDir_; }
  std::map<std::string, std::string> environment() const { return {{"XDG_RUNTIME_DIR", runtimeDir_}}; }
  // Writes a file in the test's directory and returns its path.
  std::string writeFile(const std::string& name, const std::string& contents) const;
  // Grants or revokes the quillow binary through quillow-sim.
  void grant(const std::string& path = QUILLOW_BINARY) const;
  void revoke(const std::string& path = QUILLOW_BINARY) const;
  // Runs quillow with this registry.
  Outcome quillow(const std::vector<std::string>& arguments) const;

 private:
  TempDir dir_;
  std::string runtimeDir_;
};

// A running quillow-sim, stopped with SIGTERM when the object goes.
class SimProcess {
 public:
  // Starts quillow-sim with `arguments` in `registry`, with `environment` added to the
  // registry's, and waits until it serves.
  SimProcess(const Registry& registry, const std::vector<std::string>& arguments = {},
             const std::map<std::string, std::string>& environment = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The socket it listens on.
  const std::string& socketPath() const { return socketPath_; }
  // Its resident memory in KiB, and the processor time it has used in seconds.
  long residentKiB() const;
  double cpuSeconds() const;
  void signal(int signal) const;
  // Stops it with SIGTERM and returns its exit status.
  int stop();

 private:
  pid_t pid_ = -1;
  std::string socketPath_;
};

}  // namespace quillow::testing
