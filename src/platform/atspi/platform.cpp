#include "platform/atspi/platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/atspi/element.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {
namespace {

// The applications quillow knows on the bus: the bundle identifier that names each, and the
// name the application publishes as its accessible name.
struct KnownApplication {
  std::string_view bundleId;
  std::string_view name;
};
constexpr std::array kKnownApplications{
    KnownApplication{"org.mozilla.firefox", "Firefox"},
};

// Until the core sets one.
constexpr int kDefaultTimeoutMs = 1000;

class AtspiPlatform final : public ax::Platform {
 public:
  bool isProcessTrusted() override {
    Bus* joined = bus();
    return joined != nullptr && joined->accessibilityOn();
  }

  ax::Status runningApplications(std::string_view bundleId, std::vector<ax::RunningApplication>& running) override {
    running.clear();
    const auto known = std::find_if(kKnownApplications.begin(), kKnownApplications.end(),
                                    [&](const KnownApplication& a) { return a.bundleId == bundleId; });
    if (known == kKnownApplications.end()) return ax::status::success;
    Bus* joined = bus();
    if (joined == nullptr) return ax::status::success;  // no bus, no application on it
    std::vector<ObjectRef> applications;
    if (const ax::Status listed = getChildren(*joined, desktop(), applications); listed != ax::status::success) {
      return ax::status::cannotComplete;  // the registry did not say
    }
    bool unanswered = false;
    for (const ObjectRef& application : applications) {
      std::string name;
      const ax::Status named = getName(*joined, application, name);
      if (named != ax::status::success) {
        // Gone meanwhile, or not answering: a stopped browser is one of these.
        unanswered = unanswered || named == ax::status::cannotComplete;
        continue;
      }
      if (name != known->name) continue;
      std::uint32_t pid = 0;
      if (getConnectionProcessId(*joined, application.busName, pid) != ax::status::success || pid == 0 ||
          pid > 0x7fffffff) {
        continue;  // no longer on the bus
      }
      listed_.emplace_back(static_cast<std::int32_t>(pid), application);
      running.push_back({static_cast<std::int32_t>(pid), std::string(known->name)});
    }
    // An application that did not answer may be the one asked for.
    if (running.empty() && unanswered) return ax::status::cannotComplete;
    return ax::status::success;
  }

  ax::Element createApplication(std::int32_t processIdentifier) override {
    for (const auto& [pid, application] : listed_) {
      if (pid == processIdentifier && bus_) return ax::Element(std::make_shared<Element>(bus_, application));
    }
    // Like any platform's, an application that is not there still gives an element; it
    // answers nothing.
    return ax::Element(std::make_shared<Element>(Bus::unconnected(), ObjectRef{}));
  }

  std::string trustHint() const override {
    return "For a browser on the desktop, switch accessibility on (in GNOME: Settings > Accessibility, or "
           "gsettings set org.gnome.desktop.interface toolkit-accessibility true), then start the browser again.";
  }

  std::string runningHint(std::string_view bundleId) const override {
    const auto known = std::find_if(kKnownApplications.begin(), kKnownApplications.end(),
                                    [&](const KnownApplication& a) { return a.bundleId == bundleId; });
    if (known == kKnownApplications.end()) return {};
    return "Start " + std::string(known->name) +
           " in this desktop session with accessibility on, so that it shows on the accessibility bus.";
  }

  void setMessagingTimeout(float seconds) override {
    if (!(seconds > 0)) return;
    timeoutMs_ = static_cast<int>(std::min(std::ceil(static_cast<double>(seconds) * 1000.0), 2147483647.0));
    if (bus_) bus_->setTimeout(timeoutMs_);
  }

 private:
  // The bus, joined on first use; null when it cannot be reached.
  Bus* bus() {
    if (!joined_) {
      joined_ = true;
      bus_ = Bus::join(timeoutMs_);
    }
    return bus_.get();
  }

  int timeoutMs_ = kDefaultTimeoutMs;
  bool joined_ = false;
  std::shared_ptr<Bus> bus_;
  std::vector<std::pair<std::int32_t, ObjectRef>> listed_;
};

}  // namespace
}  // namespace quillow::atspi

namespace quillow::ax {

std::unique_ptr<Platform> atspiPlatform() { return std::make_unique<atspi::AtspiPlatform>(); }

}  // namespace quillow::ax
