/*
 * Provides a platform that reports this process as trusted and lists no running application. An
 * element can still be made for any process identifier, and it answers reads, writes and actions
 * as one whose application is gone.
 */
#include "ax/system_platform.h"

namespace quillow::ax {
namespace {

// Until the substitute layer serves a simulated browser, no application runs here.
class NoApplications final : public Platform {
 public:
  bool isProcessTrusted() override { return true; }
  std::vector<RunningApplication> runningApplications(std::string_view) override { return {}; }
  Element createApplication(std::int32_t) override;
};

class GoneElement final : public ElementHandle {
 public:
  // readOutcome turns this status into absent and actionOutcome turns it into refused, so callers
  // get a definite result rather than the noAnswer that leads to a timeout.
  Status copyAttributeValue(std::string_view, Value&) const override { return status::invalidElement; }
  Status setAttributeValue(std::string_view, const Value&) const override { return status::invalidElement; }
  Status performAction(std::string_view) const override { return status::invalidElement; }
  Status setMessagingTimeout(float) const override { return status::success; }
  bool isSame(const ElementHandle& other) const override { return this == &other; }
};

Element NoApplications::createApplication(std::int32_t) {
  return Element(std::make_shared<GoneElement>());
}

}  // namespace

std::unique_ptr<Platform> systemPlatform() { return std::make_unique<NoApplications>(); }

}  // namespace quillow::ax
