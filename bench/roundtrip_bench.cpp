// One accessibility request and its reply through the substitute platform, against a running
// quillow-sim registered under the bundle identifier in QUILLOW_BENCH_BUNDLE_ID.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ax/attributes.h"
#include "ax/system_platform.h"

namespace {

void attributeRoundTrip(benchmark::State& state) {
  const char* bundleId = std::getenv("QUILLOW_BENCH_BUNDLE_ID");
  auto platform = quillow::ax::systemPlatform();
  const auto running = platform->runningApplications(bundleId != nullptr ? bundleId : "com.apple.Safari");
  if (running.empty() || !platform->isProcessTrusted()) {
    state.SkipWithError("no granted quillow-sim is running");
    return;
  }
  const auto application = platform->createApplication(running.front().processIdentifier);
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillow::ax::attribute<std::string>(application, "AXRole"));
  }
}
BENCHMARK(attributeRoundTrip)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
