#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ax/platform.h"

namespace quillow::ax {

// The running instances with exactly this bundle identifier that have a process and have not
// terminated, in AppKit's order. None when the identifier is not valid UTF-8.
std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundleId);

// What AppKit reports of one instance, as far as the choice below needs it.
struct ReportedApplication {
  std::int32_t processIdentifier = -1;
  bool terminated = false;
};

// False for a process identifier that names no application's process: -1, which AppKit reports
// for an application without one, 0, or any other below 1. Such an identifier must never reach
// AXUIElementCreateApplication.
bool namesProcess(std::int32_t processIdentifier);

// The applications that can be driven among those reported, in the same order: those whose
// process identifier names no process are left out, and so are those that have terminated. An
// application that has just quit can still be listed, marked terminated; taken, it would answer
// nothing, and the command would end timedOut instead of notRunning.
std::vector<RunningApplication> liveApplications(std::span<const ReportedApplication> reported);

}  // namespace quillow::ax
