#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "ax/platform.h"

namespace quillow::ax {

// Several platform layers seen as one, so that a build can reach applications through more than
// one accessibility layer. The layers are asked in the order given.
class LayeredPlatform final : public Platform {
 public:
  // At least one layer, none null.
  explicit LayeredPlatform(std::vector<std::unique_ptr<Platform>> layers);

  // True when any layer is trusted: asked in order, up to the first that is.
  bool isProcessTrusted() override;
  // Trusted when any layer that claims `bundleId` is (every layer when none claims it); else the
  // problem of the first of them, with the hints of all of them, one sentence after the other.
  std::optional<TrustProblem> trustFor(std::string_view bundleId) override;
  // That of the first layer that claims `bundleId` and types keys; without keys otherwise.
  Typing typing(std::string_view bundleId) override;
  // The turn of every layer that claims `bundleId`.
  bool takeTypingTurn(std::string_view bundleId) override;
  // Readied by the layer that listed the latest application found, where the keys go; before
  // any was listed, by every layer that claims `bundleId`, up to the first refusal.
  std::optional<KeysRefusal> readyKeys(std::string_view bundleId, double timeout) override;
  // True when any layer claims it.
  bool claims(std::string_view bundleId) const override;
  // The instances listed by the first layer, in order, that lists any. A layer that does not
  // answer before one lists any makes the whole lookup unanswered: it may hold the instance.
  Status runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) override;
  // The root element from the layer that listed this process, else from the first layer.
  Element createApplication(std::int32_t processIdentifier) override;
  // Sets the timeout in every layer.
  void setMessagingTimeout(float seconds) override;
  // Every layer's hint, in order, one sentence after the other.
  std::string trustHint() const override;
  // The hints of the layers that give one, in order, one sentence after the other: of the
  // layers that claim `bundleId` when any does.
  std::string runningHint(std::string_view bundleId) const override;

 private:
  // The layers that claim `bundleId`, in order; every layer when none does.
  std::vector<Platform*> claimants(std::string_view bundleId) const;

  std::vector<std::unique_ptr<Platform>> layers_;
  std::vector<std::pair<std::int32_t, Platform*>> listedBy_;  // process -> the layer that listed it
};

}  // namespace quillow::ax
