#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ax/memory_tree.h"
#include "ax/wire_sim.h"
#include "browser_tree.h"
#include "scenario.h"

namespace quillow::sim {

// The browser behind quillow-sim: the element tree of a scenario, the behaviour of its menus,
// windows and fields, delayed events, and the state file rewritten after every change.
class SimulatedBrowser {
 public:
  // `stateFile` may be empty: then no state is written.
  SimulatedBrowser(const Scenario& scenario, std::string stateFile);

  // Answers one request of a trusted peer.
  ax::wire::Reply handle(const ax::wire::Request& request);

  // Seconds until the next delayed event is due (negative when one is overdue), or nothing.
  std::optional<double> secondsToNextEvent() const;
  // Runs the delayed events that are due.
  void runDueEvents();

  // The state as JSON: {"windows":[{"uuid","isMain","tabs","address","loaded"}]} in window order.
  std::string state() const;

 private:
  using NodeId = ax::MemoryTree::NodeId;

  void installWindow(const BrowserTree::Window& window, const std::string& uuid);
  ax::Status refusedOr(const char* action, const std::function<ax::Status()>& act);
  void after(int delayMs, std::function<void()> event);
  void changed();

  Scenario scenario_;
  std::string stateFile_;
  std::shared_ptr<ax::MemoryTree> tree_ = ax::MemoryTree::create();
  BrowserTree browser_;
  std::map<NodeId, std::string> uuids_;                 // window -> its UUID
  std::map<NodeId, std::vector<std::string>> loaded_;   // window -> texts confirmed
  std::multimap<double, std::function<void()>> events_;  // due time -> event
};

// A fresh random UUID in upper case.
std::string freshUuid();

}  // namespace quillow::sim
