#pragma once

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

// Runs `program` with `arguments` (without the program itself), with `environment` added to
// this process's environment, and waits for it. Standard input is /dev/null.
Outcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {});

}  // namespace quillow::testing
