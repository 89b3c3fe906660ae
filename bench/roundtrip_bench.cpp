// Accessibility requests and their replies through the substitute platform, against a running
// quillow-sim registered under the bundle identifier in QUILLOW_BENCH_BUNDLE_ID (for the window
// listing, one with several windows).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ax/attributes.h"
#include "ax/system_platform.h"
#include "browser/safari/windows.h"

namespace {

// The running simulated browser's application element, or nothing (with the run skipped).
std::optional<quillow::ax::Element> application(benchmark::State& state, quillow::ax::Platform& platform) {
  const char* bundleId = std::getenv("QUILLOW_BENCH_BUNDLE_ID");
  std::vector<quillow::ax::RunningApplication> running;
  platform.runningApplications(bundleId != nullptr ? bundleId : "com.apple.Safari", running);
  if (running.empty() || !platform.isProcessTrusted()) {
    state.SkipWithError("no granted quillow-sim is running");
    return std::nullopt;
  }
  return platform.createApplication(running.front().processIdentifier);
}

void attributeRoundTrip(benchmark::State& state) {
  auto platform = quillow::ax::systemPlatform();
  const auto app = application(state, *platform);
  if (!app) return;
  for (auto _ : state) benchmark::DoNotOptimize(quillow::ax::attribute<std::string>(*app, "AXRole"));
}
BENCHMARK(attributeRoundTrip)->MinTime(1.0);

void twoAttributesRoundTrip(benchmark::State& state) {
  auto platform = quillow::ax::systemPlatform();
  const auto app = application(state, *platform);
  if (!app) return;
  for (auto _ : state) benchmark::DoNotOptimize(quillow::ax::attributes(*app, {"AXRole", "AXMenuBar"}));
}
BENCHMARK(twoAttributesRoundTrip)->MinTime(1.0);

void windowListing(benchmark::State& state) {
  auto platform = quillow::ax::systemPlatform();
  const auto app = application(state, *platform);
  if (!app) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillow::browserWindows(*app, quillow::WithMain::yes));
  }
}
BENCHMARK(windowListing)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
