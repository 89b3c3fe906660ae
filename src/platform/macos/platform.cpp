#include "platform/macos/platform.h"

#include <ApplicationServices/ApplicationServices.h>

#include "platform/macos/ax_element.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/running_applications.h"

namespace quillow::ax {
namespace {

// The real accessibility interface and AppKit's running-application registry.
class MacPlatform final : public Platform {
 public:
  bool isProcessTrusted() override { return AXIsProcessTrusted() != 0; }

  // AppKit's registry is this process's own: it always answers.
  Status runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) override {
    running = runningApplicationsWithBundleIdentifier(bundleId);
    return status::success;
  }

  Element createApplication(std::int32_t processIdentifier) override {
    // No process, nothing to ask: an element that answers invalidElement.
    if (!namesProcess(processIdentifier)) return axElement(CfRef<AXUIElementRef>());
    // Create rule: the new element is ours. It is made even for a process that is gone; requests
    // through it then fail with an error status.
    return axElement(CfRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(processIdentifier)));
  }

  void setMessagingTimeout(float seconds) override {
    // Set on the system-wide element, the timeout is this process's for every element; set on
    // any other element it covers that element object alone. The status changes nothing here.
    const CfRef<AXUIElementRef> systemWide = CfRef<AXUIElementRef>::adopt(AXUIElementCreateSystemWide());
    if (systemWide) AXUIElementSetMessagingTimeout(systemWide.get(), seconds);
  }

  std::string trustHint() const override {
    // macOS grants the permission to the application that starts quillow, not to quillow.
    return "Turn on the application that runs quillow (for example your terminal) in System Settings > "
           "Privacy & Security > Accessibility (on macOS 12: System Preferences > Security & Privacy > "
           "Privacy > Accessibility).";
  }

  std::string runningHint(std::string_view bundleId) const override {
    return "Start the browser whose bundle identifier is " + std::string(bundleId) +
           ", or name the one to use with --bundle-id.";
  }
};

}  // namespace

std::unique_ptr<Platform> macosPlatform() { return std::make_unique<MacPlatform>(); }

}  // namespace quillow::ax
