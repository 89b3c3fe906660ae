#include <signal.h>
#include <unistd.h>

#include <span>
#include <string_view>
#include <vector>

#include "ax/system_platform.h"
#include "base/failure.h"
#include "cli/descriptor.h"
#include "cli/options.h"
#include "cli/report.h"
#include "commands/table.h"

using namespace quillow;

int main(int argc, char** argv) {
  holdStandardDescriptors();
  // A closed pipe or a file size limit then fails the write, which is reported, instead of
  // ending the run silently by a signal.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  try {
    const std::vector<std::string_view> commandLine(argc > 0 ? argv + 1 : argv, argv + argc);
    if (commandLine.empty()) fail(Failure::usage);
    const std::string_view command = commandLine.front();
    const Options options = parseOptions(std::span(commandLine).subspan(1));
    const auto platform = ax::systemPlatform();
    Context context{*platform, STDOUT_FILENO};
    run(command, options, context);
    return 0;
  } catch (...) {
    return reportError(std::current_exception());
  }
}
