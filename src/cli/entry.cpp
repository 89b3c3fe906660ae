#include "cli/entry.h"

#include "base/failure.h"
#include "cli/options.h"
#include "cli/report.h"
#include "commands/table.h"

namespace quillow {

int runCommandLine(std::span<const std::string_view> commandLine, const std::function<ax::Platform&()>& platform,
                   int outputFd, int errorFd) noexcept {
  try {
    if (commandLine.empty()) fail(Failure::usage);
    const Options options = parseOptions(commandLine.subspan(1));
    Context context{platform(), outputFd};
    run(commandLine.front(), options, context);
    return 0;
  } catch (...) {
    return reportError(std::current_exception(), errorFd);
  }
}

}  // namespace quillow
