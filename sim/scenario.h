#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/browser_tree.h"

namespace quillow::sim {

// What the simulated browser shows and how it behaves, read from a scenario file.
struct Scenario {
  std::string bundleId = "com.apple.Safari";
  // New Window entry identifiers, used as written.
  std::vector<std::string> profiles = {"NewPersonalWindow?isDefaultProfile=true",
                                       "NewWork%20StuffWindow?isDefaultProfile=false"};
  MenuOptions menus;
  std::vector<BrowserTree::WindowOptions> windows = {{.tabs = 1, .main = true}};
  int newWindowDelayMs = 100;  // -1: never
  int newTabDelayMs = 50;      // -1: never
  // Actions answered with the failure status: "raise", "setMain", "focus", "setValue",
  // "confirm", "pressNewTab", "pressNewWindow", "pressClose".
  std::set<std::string> refuse;
  // Attribute or action name -> milliseconds by which the answer to a request that reads,
  // writes or performs it is held back. The request takes effect at once.
  std::map<std::string, int, std::less<>> slowMs;
  // Microseconds added before every answer: a real browser's cost per message.
  int latencyUs = 0;
};

// The scenario in a JSON object (every key optional), or a message saying what is wrong.
std::variant<Scenario, std::string> parseScenario(std::string_view json);

// The keys a scenario may hold, those of each of its "windows", and the names "refuse" may
// list: anything else is refused.
extern const std::set<std::string> kScenarioKeys;
extern const std::set<std::string> kWindowKeys;
extern const std::set<std::string> kRefusable;

}  // namespace quillow::sim
