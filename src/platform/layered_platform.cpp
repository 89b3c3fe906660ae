#include "platform/layered_platform.h"

#include <algorithm>

namespace quillow::ax {

LayeredPlatform::LayeredPlatform(std::vector<std::unique_ptr<Platform>> layers) : layers_(std::move(layers)) {}

bool LayeredPlatform::isProcessTrusted() {
  return std::any_of(layers_.begin(), layers_.end(), [](const auto& layer) { return layer->isProcessTrusted(); });
}

std::vector<RunningApplication> LayeredPlatform::runningApplications(std::string_view bundleId) {
  for (const auto& layer : layers_) {
    auto running = layer->runningApplications(bundleId);
    if (running.empty()) continue;
    for (const RunningApplication& instance : running) listedBy_.emplace_back(instance.processIdentifier, layer.get());
    return running;
  }
  return {};
}

Element LayeredPlatform::createApplication(std::int32_t processIdentifier) {
  // The latest listing wins: a process listed again may have been listed by another layer first.
  const auto listed = std::find_if(listedBy_.rbegin(), listedBy_.rend(),
                                   [&](const auto& entry) { return entry.first == processIdentifier; });
  Platform& layer = listed != listedBy_.rend() ? *listed->second : *layers_.front();
  return layer.createApplication(processIdentifier);
}

void LayeredPlatform::setMessagingTimeout(float seconds) {
  for (const auto& layer : layers_) layer->setMessagingTimeout(seconds);
}

}  // namespace quillow::ax
