#include "platform/layered_platform.h"

#include <algorithm>

namespace quillow::ax {

LayeredPlatform::LayeredPlatform(std::vector<std::unique_ptr<Platform>> layers) : layers_(std::move(layers)) {}

bool LayeredPlatform::isProcessTrusted() {
  return std::any_of(layers_.begin(), layers_.end(), [](const auto& layer) { return layer->isProcessTrusted(); });
}

std::vector<Platform*> LayeredPlatform::claimants(std::string_view bundleId) const {
  std::vector<Platform*> claiming;
  for (const auto& layer : layers_) {
    // The pointers are borrowed from layers_ and stay valid only as long as this object does.
    if (layer->claims(bundleId)) claiming.push_back(layer.get());
  }
  if (claiming.empty()) {
    for (const auto& layer : layers_) claiming.push_back(layer.get());
  }
  return claiming;
}

std::optional<TrustProblem> LayeredPlatform::trustFor(std::string_view bundleId) {
  std::optional<TrustProblem> first;
  std::vector<std::string> hints;
  for (Platform* layer : claimants(bundleId)) {
    auto problem = layer->trustFor(bundleId);
    if (!problem) return std::nullopt;
    // Copied before the hint is moved out below, so `first` keeps its own hint. The joining
    // therefore starts at index 1: hints A, B and C begin as "A" and end as "A B C".
    if (!first) first = problem;
    hints.push_back(std::move(problem->hint));
  }
  for (std::size_t i = 1; i < hints.size(); ++i) first->hint += ' ' + hints[i];
  return first;
}

Typing LayeredPlatform::typing(std::string_view bundleId) {
  for (const auto& layer : layers_) {
    // Unlike claimants(), this has no fallback: an identifier no layer claims gets a default
    // Typing.
    if (!layer->claims(bundleId)) continue;
    Typing typing = layer->typing(bundleId);
    if (typing.typesKeys) return typing;
  }
  return {};
}

bool LayeredPlatform::takeTypingTurn(std::string_view bundleId) {
  for (Platform* layer : claimants(bundleId)) {
    // The first refusal ends the round; later layers are not asked for their turn.
    if (!layer->takeTypingTurn(bundleId)) return false;
  }
  return true;
}

std::optional<KeysRefusal> LayeredPlatform::readyKeys(std::string_view bundleId, double timeout) {
  if (!listedBy_.empty()) return listedBy_.back().second->readyKeys(bundleId, timeout);
  for (Platform* layer : claimants(bundleId)) {
    if (auto refusal = layer->readyKeys(bundleId, timeout)) return refusal;
  }
  return std::nullopt;
}

bool LayeredPlatform::claims(std::string_view bundleId) const {
  return std::any_of(layers_.begin(), layers_.end(), [&](const auto& layer) { return layer->claims(bundleId); });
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
    // If the first layer lists nothing and the second lists process 42, the entry added is 42 with
    // the second layer.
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
  for (Platform* layer : claimants(bundleId)) {
    const std::string hint = layer->runningHint(bundleId);
    // Skipped before the separator is added, so a layer without a hint leaves no doubled or
    // trailing space.
    if (hint.empty()) continue;
    if (!hints.empty()) hints += ' ';
    hints += hint;
  }
  return hints;
}

}  // namespace quillow::ax
