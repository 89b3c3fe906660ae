#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ax/platform.h"

namespace quillow::ax {

// The running instances with exactly this bundle identifier that have a process, in AppKit's
// order. None when the identifier is not valid UTF-8.
std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundleId);

// False for a process identifier that names no application's process: -1, which AppKit reports
// for an application without one, 0, or any other below 1. Such an identifier must never reach
// AXUIElementCreateApplication.
bool namesProcess(std::int32_t processIdentifier);

// The applications with these process identifiers, in the same order, leaving out those that
// name no process.
std::vector<RunningApplication> applicationsWithProcesses(
    std::span<const std::int32_t> processIdentifiers);

}  // namespace quillow::ax
