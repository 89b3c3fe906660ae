#include "cli/entry.h"

#include <cstdlib>

#include "ax/application.h"
#include "base/clock.h"
#include "base/deadline.h"
#include "base/failure.h"
#include "cli/options.h"
#include "cli/report.h"
#include "commands/table.h"

namespace quillow {

int runCommandLine(std::span<const std::string_view> commandLine, const std::function<ax::Platform&()>& platform,
                   int outputFd, int errorFd) noexcept {
  try {
    if (commandLine.empty()) fail(Failure::usage);
    // The default browser where the platform's usual one is not the user's: QUILLOW_BUNDLE_ID.
    Options defaults;
    if (const char* bundleId = std::getenv(kBundleIdVariable); bundleId != nullptr && *bundleId != '\0') {
      defaults.bundleId = bundleId;
    }
    const Options options = parseOptions(commandLine.subspan(1), std::move(defaults));
    // A run ends within its timeout and one request's limit more: the waits end by the timeout,
    // and a request that began just before it may take its own limit.
    setRunDeadline(monotonicSeconds() + (options.timeout > 0 ? options.timeout : 0.0) + ax::kMessagingTimeout);
    Context context{platform(), outputFd};
    run(commandLine.front(), options, context);
    return 0;
  } catch (...) {
    return reportError(std::current_exception(), errorFd);
  }
}

}  // namespace quillow
