#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillow::testing {

// How long a test waits for something that is bound to happen before it calls it a hang: far
// beyond what any of them takes, even on a loaded machine under a sanitizer.
inline constexpr double kHangSeconds = 20;

// The seconds gone by since `start`.
double secondsSince(std::chrono::steady_clock::time_point start);

// Waits until `condition` holds, checking it every few milliseconds; false when it still does
// not after `seconds`.
bool waitUntil(const std::function<bool()>& condition, double seconds = kHangSeconds);

// Starts `program` as spawnProcess does, tied to this test: the kernel kills it (SIGKILL) when
// the thread that started it ends, so that it never outlives the test, whether the test ends,
// crashes or is killed. Start it from the test's own thread. Throws when it cannot start.
pid_t spawnTied(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment, int outFd, int errFd);

// Waits until the child ends (without reaping it: a zombie has ended); false after `seconds`.
bool waitUntilEnded(pid_t pid, double seconds = kHangSeconds);
// Reaps the child, killing it first if it has not ended within `seconds`; its exit status, or
// 128 + the signal that ended it.
int reap(pid_t pid, double seconds = kHangSeconds);

// The lines of a quillow-sim trace, each parsed; a last line still being written is left out.
std::vector<nlohmann::json> readTrace(const std::string& path);
// A quillow-sim state file, parsed; null when it is missing.
nlohmann::json readState(const std::string& path);

// A program running in the background, tied to the test (spawnTied), with its output kept.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment);
  // Kills and reaps it if it still runs.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Whether it has not ended yet.
  bool running() const;
  // Waits for it to end, killing it after `seconds`, and returns what it left.
  Outcome wait(double seconds = kHangSeconds);

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

// A private registry (its own XDG_RUNTIME_DIR) for one test, removed with the object.
class Registry {
 public:
  Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::string& runtimeDir() const { return runtimeDir_; }
  // The registry directory itself, as quillow-sim makes it.
  std::string directory() const { return runtimeDir_ + "/quillow-ax"; }
  std::map<std::string, std::string> environment() const { return {{"XDG_RUNTIME_DIR", runtimeDir_}}; }
  // Writes a file in the test's directory and returns its path.
  std::string writeFile(const std::string& name, const std::string& contents) const;
  // The path of a file in the test's directory, outside the registry.
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Grants or revokes the quillow binary through quillow-sim.
  void grant(const std::string& path = QUILLOW_BINARY) const;
  void revoke(const std::string& path = QUILLOW_BINARY) const;
  // Runs quillow with this registry.
  Outcome quillow(const std::vector<std::string>& arguments) const;
  // Starts quillow with this registry in the background.
  std::unique_ptr<BackgroundRun> startQuillow(const std::vector<std::string>& arguments) const;
  // The registry opened by this test process as quillow opens it (made first with `create`),
  // or nothing when it is missing or not trusted.
  std::optional<ax::registry::Directory> open(bool create = false) const;

 private:
  TempDir dir_;
  std::string runtimeDir_;
};

// A running quillow-sim, tied to the test (spawnTied), stopped with SIGTERM when the object goes.
class SimProcess {
 public:
  // Starts quillow-sim with `arguments` in `registry`, with `environment` added to the
  // registry's, and waits until it says it serves. Its standard error goes to `errFd`, or is
  // this process's when -1.
  SimProcess(const Registry& registry, const std::vector<std::string>& arguments = {},
             const std::map<std::string, std::string>& environment = {}, int errFd = -1);
  // Starts quillow-sim with `arguments` and `environment` added to this process's, expecting
  // it to register in `registryDirectory`, and waits until it says it serves.
  SimProcess(const std::string& registryDirectory, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment, int errFd = -1);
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
  // Continues it if stopped, sends it `signal`, and returns its exit status (128 + the signal
  // that ended it otherwise).
  int stop(int signal = SIGTERM);

 private:
  pid_t pid_ = -1;
  std::string socketPath_;
};

}  // namespace quillow::testing
