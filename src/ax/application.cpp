#include "ax/application.h"

#include "base/failure.h"

namespace quillow::ax {

Element safariApplication(Platform& platform, std::string_view bundleId) {
  if (!platform.isProcessTrusted()) fail(Failure::notTrusted);
  const auto running = firstRunningInstance(platform, bundleId);
  if (!running) fail(Failure::notRunning);
  return applicationElement(platform, running->processIdentifier);
}

std::optional<RunningApplication> firstRunningInstance(Platform& platform, std::string_view bundleId) {
  // One second for every request, through whatever element it goes.
  platform.setMessagingTimeout(1.0f);
  const auto running = platform.runningApplications(bundleId);
  if (running.empty()) return std::nullopt;
  return running.front();
}

Element applicationElement(Platform& platform, std::int32_t processIdentifier) {
  Element application = platform.createApplication(processIdentifier);
  // The application's element keeps its own timeout. A refusal changes nothing for the command.
  application.setMessagingTimeout(1.0f);
  return application;
}

}  // namespace quillow::ax
