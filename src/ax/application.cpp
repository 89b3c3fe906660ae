#include "ax/application.h"

#include "cli/failure.h"

namespace quillow::ax {

Element safariApplication(Platform& platform, const Options& options) {
  if (!platform.isProcessTrusted()) fail(Failure::notTrusted);
  const auto running = platform.runningApplications(options.bundleId);
  if (running.empty()) fail(Failure::notRunning);
  Element application = platform.createApplication(running.front().processIdentifier);
  application.setMessagingTimeout(1.0f);  // a refusal changes nothing for the command
  return application;
}

}  // namespace quillow::ax
