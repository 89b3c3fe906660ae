#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quillow::testing {

// What a finished child process left behind.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Starts `program` with `arguments` (without the program itself) and `environment` added to
// this process's environment. Standard input is /dev/null; standard output and error go to the
// given descriptors, or stay this process's when -1. Throws when it cannot start.
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, int outFd, int errFd);

// Runs `program` with `arguments` (without the program itself), with `environment` added to
// this process's environment, and waits for it. Standard input is /dev/null.
Outcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {});

}  // namespace quillow::testing
