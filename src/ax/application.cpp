#include "ax/application.h"

#include "base/failure.h"

namespace quillow::ax {

Element safariApplication(Platform& platform, std::string_view bundleId) {
  if (!platform.isProcessTrusted()) fail(Failure::notTrusted);
  const auto running = platform.runningApplications(bundleId);
  if (running.empty()) fail(Failure::notRunning);
  Element application = platform.createApplication(running.front().processIdentifier);
  application.setMessagingTimeout(1.0f);  // a refusal changes nothing for the command
  return application;
}

}  // namespace quillow::ax
