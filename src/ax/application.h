#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ax/platform.h"
#include "ax/read.h"

namespace quillow::ax {

// A running application: the instance and its root element.
struct Application {
  Element element;
  RunningApplication instance;
};

// The first running instance of `bundleId` and its root element, with a messaging timeout of
// one second. Throws Failure::notTrusted when this process may not control other applications
// (checked first), Failure::notRunning when no instance runs. Made of the two steps below.
Application safariApplication(Platform& platform, std::string_view bundleId);

// The first running instance of `bundleId` in the platform's order; absent when none runs, no
// answer when the platform could not tell. Sets the process-wide messaging timeout of one second
// first, so that it bounds every request from here on, those that look for the instance included.
Read<RunningApplication> firstRunningInstance(Platform& platform, std::string_view bundleId);

// The root element of the instance with this process identifier, with its own messaging
// timeout of one second.
Element applicationElement(Platform& platform, std::int32_t processIdentifier);

}  // namespace quillow::ax
