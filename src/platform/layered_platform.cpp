#include "platform/layered_platform.h"

#include <algorithm>

namespace quillow::ax {

LayeredPlatform::LayeredPlatform(std::vector<std::unique_ptr<Platform>> layers) : layers_(std::move(layers)) {}

bool LayeredPlatform::isProcessTrusted() {
  return std::any_of(layers_.begin(), layers_.end(), [](const auto& layer) { return layer->isProcessTrusted(); });
}

Status LayeredPlatform::runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) {
  running.clear();
  for (const auto& layer : layers_) {
    const Status status = layer->runningApplications(bundleId, running);
    if (status != status::success) {
      running.clear();
      return status;
    }
    if (running.empty()) continue;
    for (const RunningApplication& instance : running) listedBy_.emplace_back(instance.processIdentifier, layer.get());
    return status::success;
  }
  return status::success;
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

std::string LayeredPlatform::trustHint() const {
  std::string hints;
  for (const auto& layer : layers_) {
    if (!hints.empty()) hints += ' ';
    hints += layer->trustHint();
  }
  return hints;
}

std::string LayeredPlatform::runningHint(std::string_view bundleId) const {
  std::string hints;
  for (const auto& layer : layers_) {
    const std::string hint = layer->runningHint(bundleId);
    if (hint.empty()) continue;
    if (!hints.empty()) hints += ' ';
    hints += hint;
  }
  return hints;
}

}  // namespace quillow::ax
