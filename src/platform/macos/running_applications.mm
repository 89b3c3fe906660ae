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
    std::vector<ReportedApplication> reported;
    if (NSString* identifier = nsString(bundleId)) {
      for (NSRunningApplication* application in
           [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]) {
        reported.push_back({application.processIdentifier, application.terminated != NO});
      }
    }
    return liveApplications(reported);
  });
}

bool namesProcess(std::int32_t processIdentifier) { return processIdentifier > 0; }

std::vector<RunningApplication> liveApplications(std::span<const ReportedApplication> reported) {
  std::vector<RunningApplication> applications;
  for (const ReportedApplication& application : reported) {
    if (namesProcess(application.processIdentifier) && !application.terminated) {
      applications.push_back(RunningApplication{application.processIdentifier});
    }
  }
  return applications;
}

}  // namespace quillow::ax
