// quillow-sim: a simulated browser that quillow's substitute platform can drive.
//   quillow-sim [--bundle-id ID] [--scenario FILE] [--state-file FILE] [--trace FILE]
//   quillow-sim grant PATH | revoke PATH
//   quillow-sim --help
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "platform/sim/registry.h"
#include "sim/scenario.h"
#include "sim/server.h"
#include "sim/simulated_browser.h"
#include "sim/trace.h"

using namespace quillow;

namespace {

// Returns the exit status for a failure, so callers can report and return in one statement.
// Messages go to standard error, leaving standard output to the process id line.
int failWith(const std::string& message) {
  std::cerr << "quillow-sim: " << message << "\n";
  return 2;
}

constexpr const char* kUsage =
    "usage: quillow-sim [--bundle-id ID] [--scenario FILE] [--state-file FILE] [--trace FILE] | grant PATH | revoke PATH"
    " (quillow " QUILLOW_VERSION ")";

int usage() { return failWith(kUsage); }

// The registry, made when missing; nothing, with the reason on standard error, when it cannot be
// used.
std::optional<ax::registry::Directory> openRegistry() {
  ax::registry::Problem problem;
  auto directory = ax::registry::Directory::open(true, &problem);
  if (!directory) {
    failWith("the registry " + ax::registry::directoryPath() + " is not usable: " + problem.what + "; " +
             problem.remedy);
  }
  return directory;
}

// The whole file, or nothing with the system's reason in `error`.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error) {
  // When opening fails, the loop below is skipped and `errno` still holds the reason from open.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char buffer[65536];
  for (ssize_t n = 0; fd.get() >= 0;) {
    n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // Only the end of the file counts as success. An empty file gives an empty text, which
      // differs from the empty optional of a failure.
      return text;
    } else if (errno != EINTR) {
      // An interrupted read is tried again; other errors, such as reading a directory, end the
      // loop with `errno` intact for the message.
      break;
    }
  }
  error = std::strerror(errno);
  return std::nullopt;
}

int editAccess(const std::string& verb, const std::string& path) {
  char resolved[PATH_MAX];
  // The access list gets the resolved path, without symbolic links or relative parts, so grant and
  // revoke agree on one spelling. The path must exist for either verb.
  if (realpath(path.c_str(), resolved) == nullptr) return failWith("cannot resolve " + path + ": " + std::strerror(errno));
  const auto directory = openRegistry();
  // openRegistry has already printed the reason, so only the status is returned.
  if (!directory) return 2;
  const bool done = verb == "grant" ? ax::registry::grant(*directory, resolved) : ax::registry::revoke(*directory, resolved);
  return done ? 0 : failWith("cannot update the access list");
}

int serve(const std::vector<std::string>& arguments) {
  std::string bundleId;
  std::string scenarioFile;
  std::string stateFile;
  std::string traceFile;
  bool bundleIdGiven = false;
  // Options come in pairs of name and value, so a name left without a value is a usage error. When
  // an option is repeated, the last value wins.
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    if (i + 1 >= arguments.size()) return usage();
    const std::string& value = arguments[i + 1];
    if (arguments[i] == "--bundle-id") {
      bundleId = value;
      bundleIdGiven = true;
    } else if (arguments[i] == "--scenario") {
      scenarioFile = value;
    } else if (arguments[i] == "--state-file") {
      stateFile = value;
    } else if (arguments[i] == "--trace") {
      traceFile = value;
    } else {
      return usage();
    }
  }

  sim::Scenario scenario;
  if (!scenarioFile.empty()) {
    std::string error;
    const auto text = readWholeFile(scenarioFile, error);
    if (!text) return failWith("cannot read the scenario " + scenarioFile + ": " + error);
    auto parsed = sim::parseScenario(*text);
    if (auto* message = std::get_if<std::string>(&parsed)) return failWith("invalid scenario " + scenarioFile + ": " + *message);
    scenario = std::get<sim::Scenario>(std::move(parsed));
  }
  // The command line overrides the scenario's identifier. The flag, not the text, decides, so an
  // identifier given as empty still replaces it.
  if (bundleIdGiven) scenario.bundleId = bundleId;

  // Writing to a peer that has hung up then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  std::string error;
  sim::Trace trace;
  if (!traceFile.empty()) {
    auto opened = sim::Trace::open(traceFile, error);
    if (!opened) return failWith(error);
    trace = std::move(*opened);
  }
  sim::SimulatedBrowser browser(scenario, stateFile);
  // The first state is saved before the process id is printed, so a failure to write it ends the
  // start before anything is registered.
  if (!browser.saveState(error)) return failWith(error);
  // Held-back answers are due within microseconds of their time, not the default 50.
  if (scenario.latencyUs > 0 || !scenario.slowMs.empty()) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const auto directory = openRegistry();
  if (!directory) return 2;
  sim::Server server(browser, *directory, trace);
  const std::string socketName = ax::registry::socketNameFor(getpid());
  // Listening comes before registering, so a client that finds the registration can already
  // connect to the socket.
  if (!server.listen(socketName, error)) return failWith(error);
  // Termination signals are held from here on, so the registration is always undone.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  // Kept in a local variable so that it lives until the server has finished running.
  auto registration = ax::registry::Registration::create(*directory, scenario.bundleId, socketName);
  if (!registration) return failWith("cannot register in " + directory->path());
  std::printf("{\"pid\":%d}\n", static_cast<int>(getpid()));
  // Standard output is buffered in full when it is a pipe, so without the flush a waiting parent
  // would not see the line while the server runs. By then the socket is listening and the
  // registration is made.
  std::fflush(stdout);
  const int status = server.run();
  // Dropped lines are reported but leave the exit status as the server returned it.
  if (trace.dropped() > 0) std::cerr << "quillow-sim: " << trace.dropped() << " lines were dropped from the trace " << traceFile << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // With an `argc` of 0 there is no program name to skip, and the range stays empty instead of
  // starting past its end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Help is given only when it is the sole argument; "--help x" reaches serve and ends as a usage
  // error.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::printf("%s\nThe options, the scenario keys and the state file: man quillow-sim\n", kUsage);
    return 0;
  }
  if (!arguments.empty() && (arguments[0] == "grant" || arguments[0] == "revoke")) {
    if (arguments.size() != 2) return usage();
    return editAccess(arguments[0], arguments[1]);
  }
  // No arguments at all also lead here, and serve then runs the default scenario.
  return serve(arguments);
}
