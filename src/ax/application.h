#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ax/platform.h"

namespace quillow::ax {

// The root element of the first running instance of `bundleId`, with a messaging timeout of
// one second. Throws Failure::notTrusted when this process may not control other applications
// (checked first), Failure::notRunning when no instance runs. Made of the two steps below.
Element safariApplication(Platform& platform, std::string_view bundleId);

// The first running instance of `bundleId` in the platform's order, or nothing. Sets the
// process-wide messaging timeout of one second first, so that it bounds every request from
// here on, those that look for the instance included.
std::optional<RunningApplication> firstRunningInstance(Platform& platform, std::string_view bundleId);

// The root element of the instance with this process identifier, with its own messaging
// timeout of one second.
Element applicationElement(Platform& platform, std::int32_t processIdentifier);

}  // namespace quillow::ax
