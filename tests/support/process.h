#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quillow::testing {

// What a finished run left behind: a child process's, or a command's run in this process.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// For spawnProcess and RunOptions: the child's descriptor is closed.
inline constexpr int kClosedDescriptor = -2;

// This process's environment with `additions` added (replacing variables of the same name), as
// "NAME=value" entries.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& additions);

// Starts `program` with `arguments` (without the program itself) and `environment` added to
// this process's environment. Standard input is /dev/null; standard output and error go to the
// given descriptors, stay this process's when -1, or are closed for kClosedDescriptor. Throws
// when it cannot start.
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, int outFd, int errFd);

// Runs `program` with `arguments` (without the program itself), with `environment` added to
// this process's environment, and waits for it. Standard input is /dev/null.
Outcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {});

// How runProcess may run it otherwise.
struct RunOptions {
  std::map<std::string, std::string> environment;  // added to this process's
  int outFd = -1;  // standard output goes here (or is closed) instead of being captured
  double timeoutSeconds = 0;  // when positive, killed with SIGKILL if still running then
};
Outcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const RunOptions& options);

}  // namespace quillow::testing
