#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "ax/registry_sim.h"

namespace quillow::testing {

Registry::Registry() : runtimeDir_(dir_.file("run")) { mkdir(runtimeDir_.c_str(), 0700); }

std::string Registry::writeFile(const std::string& name, const std::string& contents) const {
  const std::string path = dir_.file(name);
  testing::writeFile(path, contents);
  return path;
}

void Registry::grant(const std::string& path) const {
  const auto outcome = runProcess(QUILLOW_SIM_BINARY, {"grant", path}, environment());
  if (outcome.status != 0) throw std::runtime_error("grant failed: " + outcome.err);
}

void Registry::revoke(const std::string& path) const {
  const auto outcome = runProcess(QUILLOW_SIM_BINARY, {"revoke", path}, environment());
  if (outcome.status != 0) throw std::runtime_error("revoke failed: " + outcome.err);
}

Outcome Registry::quillow(const std::vector<std::string>& arguments) const {
  return runProcess(QUILLOW_BINARY, arguments, environment());
}

SimProcess::SimProcess(const Registry& registry, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  auto merged = registry.environment();
  for (const auto& [key, value] : environment) merged[key] = value;
  try {
    pid_ = spawnProcess(QUILLOW_SIM_BINARY, arguments, merged, out[1], -1);
  } catch (...) {
    close(out[0]);
    close(out[1]);
    throw;
  }
  close(out[1]);
  // It prints {"pid":N} once it is registered and serving.
  std::string line;
  pollfd readable{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&readable, 1, 10000) > 0) {
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (line.find("\"pid\"") == std::string::npos) {
    stop();
    throw std::runtime_error("quillow-sim did not start");
  }
  socketPath_ = registry.runtimeDir() + "/quillow-ax/" + ax::registry::socketNameFor(pid_);
}

long SimProcess::residentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

double SimProcess::cpuSeconds() const {
  // Fields 14 and 15 of /proc/PID/stat, user and system time in clock ticks, follow the
  // parenthesised command name.
  const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 13; ++i) fields >> field;
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

int SimProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quillow::testing
