// The simulated browser's scenario reader on arbitrary text: an answer or a message, never a
// crash; a scenario it accepts builds a browser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/scenario.h"
#include "sim/simulated_browser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = quillow::sim::parseScenario(std::string_view(reinterpret_cast<const char*>(data), size));
  if (auto* message = std::get_if<std::string>(&parsed)) {
    if (message->empty()) std::abort();
    return 0;
  }
  auto& scenario = std::get<quillow::sim::Scenario>(parsed);
  // Keep the built browser small: the reader's limits are not what is tested here.
  for (auto& window : scenario.windows) window.tabs = std::min(window.tabs, 64);
  if (scenario.windows.size() > 64) scenario.windows.resize(64);
  quillow::sim::SimulatedBrowser browser(scenario, "");
  browser.state();
  return 0;
}
