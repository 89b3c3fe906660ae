#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"
#include "ax/read.h"

namespace quillow::ax {

// How long one request to an application may wait for its answer.
inline constexpr float kMessagingTimeout = 1.0f;

// A running application: the instance and its root element.
struct Application {
  Element element;
  RunningApplication instance;
};

// The first running instance of `bundleId` and its root element, with a messaging timeout of
// one second. Throws Failure::notTrusted when this process may not control the applications
// `bundleId` names (checked first, see Platform::trustFor), Failure::notRunning when no instance
// runs, Failure::failed, with the ambiguity's sentence, when instances found by name alone cannot be
// told apart.
Application safariApplication(Platform& platform, std::string_view bundleId);

// The running instances of `bundleId`, in the platform's order; no answer when the platform could
// not tell. Sets the process-wide messaging timeout of one second first, as below.
Read<std::vector<RunningApplication>> runningInstances(Platform& platform, std::string_view bundleId);

// When the instances were found by a name that each gave itself and there are several, a
// sentence that says so, with their process identifiers; empty otherwise.
std::string ambiguity(const std::vector<RunningApplication>& instances);

// The first running instance of `bundleId` in the platform's order; absent when none runs, no
// answer when the platform could not tell. Sets the process-wide messaging timeout of one second
// first, so that it bounds every request from here on, those that look for the instance included.
Read<RunningApplication> firstRunningInstance(Platform& platform, std::string_view bundleId);

// The root element of the instance with this process identifier, with its own messaging
// timeout of one second.
Element applicationElement(Platform& platform, std::int32_t processIdentifier);

}  // namespace quillow::ax
