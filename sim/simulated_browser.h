#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/memory/memory_tree.h"
#include "platform/sim/wire.h"
#include "sim/browser_tree.h"
#include "sim/scenario.h"

namespace quillow::sim {

// The browser behind quillow-sim: the element tree of a scenario, the behaviour of its menus,
// windows and fields, delayed events, and the state file rewritten after changes.
class SimulatedBrowser {
 public:
  // `stateFile` may be empty: then no state is written. Nothing is written before
  // `saveState`.
  SimulatedBrowser(const Scenario& scenario, std::string stateFile);

  // A request's reply and how long after now it is to be sent.
  struct Answer {
    ax::wire::Reply reply;
    std::chrono::microseconds delay{0};
  };

  // Answers one request of a trusted peer. Its effect on the browser happens now, whatever
  // the delay; the state file follows at the next `saveIfChanged`. Elements, element lists and
  // the attributes that hold them (the structure of the tree) are read-only to peers, and a
  // peer adds no attributes. A read of several attributes whose answer would exceed
  // wire::kMaxMultipleAnswer is answered with the generic failure, before anything is copied.
  Answer handle(const ax::wire::Request& request);
  // The delay of an answer to a request that reads, writes or performs these names: the
  // scenario's latency plus the largest of their "slow" delays.
  std::chrono::microseconds delayFor(std::span<const std::string> names) const;

  // Seconds until the next delayed event is due (negative when one is overdue), or nothing.
  std::optional<double> secondsToNextEvent() const;
  // Runs the delayed events that are due; the state file follows at the next `saveIfChanged`.
  void runDueEvents();

  // The state as JSON: {"windows":[{"uuid","isMain","tabs","address","loaded"}]} in window order.
  std::string state() const;
  // Writes the state file now (nothing without one); false with `error` set when it cannot,
  // or when something other than a regular file or a symbolic link (which is replaced, not
  // followed) is in its place.
  bool saveState(std::string& error);
  // Writes the state file if a request or an event may have changed the browser since it was
  // last written: once for any number of changes. A failure is reported on standard error
  // once until a write succeeds again.
  void saveIfChanged();

 private:
  using NodeId = ax::MemoryTree::NodeId;

  // The payload of the reply to a read of several attributes, from what the tree holds.
  std::size_t multipleAnswerSize(const ax::wire::Request& request) const;
  void installWindow(const BrowserTree::Window& window, const std::string& uuid);
  bool writableByPeers(NodeId node, std::string_view name, const ax::IdValue& value) const;
  ax::Status refusedOr(const char* action, const std::function<ax::Status()>& act);
  void after(int delayMs, std::function<void()> event);

  Scenario scenario_;
  std::string stateFile_;
  std::shared_ptr<ax::MemoryTree> tree_ = ax::MemoryTree::create();
  BrowserTree browser_;
  std::map<NodeId, std::string> uuids_;                 // window -> its UUID
  std::map<NodeId, std::vector<std::string>> loaded_;   // window -> texts confirmed
  std::multimap<double, std::function<void()>> events_;  // due time -> event
  std::size_t windowsToCome_ = 0;                        // New Window presses not yet done
  std::size_t tabsToCome_ = 0;                           // New Tab presses not yet done
  bool changed_ = false;                                 // the state file is behind the browser
  bool stateFailing_ = false;                            // the last write of the state failed
};

// The most windows a New Window press opens up to: beyond, a press is refused and opens none,
// so that a flood of presses cannot hang the browser.
inline constexpr std::size_t kMaxWindows = 1000;
// The most tabs, in all windows together, a New Tab press opens up to; beyond, a press is
// refused and opens none. A window that holds them all still has its address field within
// reach of quillow's search budget.
inline constexpr std::size_t kMaxTabs = 5000;

// A fresh random UUID in upper case.
std::string freshUuid();

}  // namespace quillow::sim
