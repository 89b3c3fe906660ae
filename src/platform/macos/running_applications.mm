#include "platform/macos/running_applications.h"

#import <AppKit/AppKit.h>

#include "platform/macos/autorelease_pool.h"
#include "platform/macos/ns_string.h"

// The identifier handed to AppKit lives by ARC's strong reference alone.
#if !__has_feature(objc_arc)
#error "running_applications.mm needs ARC: compile Objective-C++ with -fobjc-arc"
#endif

namespace quillow::ax {

std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundleId) {
  return withAutoreleasePool([&] {
    std::vector<std::int32_t> processIdentifiers;
    if (NSString* identifier = nsString(bundleId)) {
      for (NSRunningApplication* application in
           [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]) {
        processIdentifiers.push_back(application.processIdentifier);
      }
    }
    return applicationsWithProcesses(processIdentifiers);
  });
}

bool namesProcess(std::int32_t processIdentifier) { return processIdentifier > 0; }

std::vector<RunningApplication> applicationsWithProcesses(
    std::span<const std::int32_t> processIdentifiers) {
  std::vector<RunningApplication> applications;
  for (const std::int32_t processIdentifier : processIdentifiers) {
    if (namesProcess(processIdentifier)) {
      applications.push_back(RunningApplication{processIdentifier});
    }
  }
  return applications;
}

}  // namespace quillow::ax
