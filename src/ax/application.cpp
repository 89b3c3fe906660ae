/*
 * Finds the running browser and hands out its root element. `safariApplication` checks trust,
 * lists the instances, rules out ambiguity and only then builds the element, throwing where a step
 * fails. `firstRunningInstance` puts its outcome into a `Read` instead. Both go through
 * `runningInstances`, which sets the timeout before it asks.
 */
#include "ax/application.h"

#include "base/failure.h"

namespace quillow::ax {

Application safariApplication(Platform& platform, std::string_view bundleId) {
  if (platform.trustFor(bundleId)) fail(Failure::notTrusted);
  auto running = *runningInstances(platform, bundleId).answer();
  if (running.empty()) fail(Failure::notRunning);
  if (std::string rivals = ambiguity(running); !rivals.empty()) fail(Failure::failed, std::move(rivals));
  // The element is made first, because the return below moves the instance out of the list.
  Element element = applicationElement(platform, running.front().processIdentifier);
  return {std::move(element), std::move(running.front())};
}

Read<std::vector<RunningApplication>> runningInstances(Platform& platform, std::string_view bundleId) {
  // One second for every request, through whatever element it goes.
  platform.setMessagingTimeout(kMessagingTimeout);
  std::vector<RunningApplication> running;
  // An empty list is still an answer, meaning that none runs; only a failing status counts as no
  // answer.
  if (platform.runningApplications(bundleId, running) != status::success) {
    return Read<std::vector<RunningApplication>>::noAnswer();
  }
  return running;
}

std::string ambiguity(const std::vector<RunningApplication>& instances) {
  // The first instance speaks for the whole list. Several instances not found by name give no
  // sentence, and callers take the first.
  if (instances.size() < 2 || !instances.front().foundByName) return {};
  std::string pids;
  for (const RunningApplication& instance : instances) {
    pids += (pids.empty() ? "" : ", ") + std::to_string(instance.processIdentifier);
  }
  return std::to_string(instances.size()) + " applications call themselves " + instances.front().name +
         " (process IDs " + pids + "): quillow does not guess which is the browser; end the one that is not.";
}

// Does not consult `ambiguity`: with several instances the first is returned.
Read<RunningApplication> firstRunningInstance(Platform& platform, std::string_view bundleId) {
  auto running = runningInstances(platform, bundleId);
  if (!running.answered()) return Read<RunningApplication>::noAnswer();
  if (running->empty()) return Read<RunningApplication>::absent();
  return std::move(running->front());
}

Element applicationElement(Platform& platform, std::int32_t processIdentifier) {
  Element application = platform.createApplication(processIdentifier);
  // The application's element keeps its own timeout. A refusal changes nothing for the command.
  application.setMessagingTimeout(kMessagingTimeout);
  return application;
}

}  // namespace quillow::ax
