#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <vector>

#include "ax/system_platform.h"
#include "cli/descriptor.h"
#include "cli/entry.h"
#include "cli/report.h"

using namespace quillow;

int main(int argc, char** argv) {
  holdStandardDescriptors();
  // A closed pipe or a file size limit then fails the write, which is reported, instead of
  // ending the run silently by a signal.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<ax::Platform> platform;
  const auto systemPlatform = [&]() -> ax::Platform& {
    platform = ax::systemPlatform();
    return *platform;
  };
  try {
    const std::vector<std::string_view> commandLine(argc > 0 ? argv + 1 : argv, argv + argc);
    return runCommandLine(commandLine, systemPlatform, STDOUT_FILENO, STDERR_FILENO);
  } catch (...) {
    return reportError(std::current_exception(), STDERR_FILENO);  // no memory for the arguments
  }
}
