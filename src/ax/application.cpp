#include "ax/application.h"

#include "base/failure.h"

namespace quillow::ax {

Application safariApplication(Platform& platform, std::string_view bundleId) {
  if (!platform.isProcessTrusted()) fail(Failure::notTrusted);
  auto running = firstRunningInstance(platform, bundleId).answer();
  if (!running) fail(Failure::notRunning);
  Element element = applicationElement(platform, running->processIdentifier);
  return {std::move(element), *std::move(running)};
}

Read<RunningApplication> firstRunningInstance(Platform& platform, std::string_view bundleId) {
  // One second for every request, through whatever element it goes.
  platform.setMessagingTimeout(1.0f);
  std::vector<RunningApplication> running;
  if (platform.runningApplications(bundleId, running) != status::success) return Read<RunningApplication>::noAnswer();
  if (running.empty()) return Read<RunningApplication>::absent();
  return std::move(running.front());
}

Element applicationElement(Platform& platform, std::int32_t processIdentifier) {
  Element application = platform.createApplication(processIdentifier);
  // The application's element keeps its own timeout. A refusal changes nothing for the command.
  application.setMessagingTimeout(1.0f);
  return application;
}

}  // namespace quillow::ax
