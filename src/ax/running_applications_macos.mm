#include "ax/running_applications_macos.h"

#import <AppKit/AppKit.h>

#include "ax/ns_string_macos.h"

namespace quillow::ax {

std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundleId) {
  // A command-line tool has no run loop draining autoreleased objects: drain them here.
  @autoreleasepool {
    NSString* identifier = nsString(bundleId);
    if (identifier == nil) return {};
    std::vector<RunningApplication> applications;
    for (NSRunningApplication* application in
         [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]) {
      applications.push_back(RunningApplication{application.processIdentifier});
    }
    return applications;
  }
}

}  // namespace quillow::ax
