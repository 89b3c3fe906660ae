#include "ax/application.h"

#include "base/failure.h"

namespace quillow::ax {

Element safariApplication(Platform& platform, std::string_view bundleId) {
  if (!platform.isProcessTrusted()) fail(Failure::notTrusted);
  // One second for every request, through whatever element it goes; and on the application's
  // element too, which keeps its own. A refusal changes nothing for the command.
  platform.setMessagingTimeout(1.0f);
  const auto running = platform.runningApplications(bundleId);
  if (running.empty()) fail(Failure::notRunning);
  Element application = platform.createApplication(running.front().processIdentifier);
  application.setMessagingTimeout(1.0f);
  return application;
}

}  // namespace quillow::ax
