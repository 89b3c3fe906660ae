// quillow against a browser that is slow to answer one kind of request (quillow-sim's "slow"
// scenario key, 1.5 s against quillow's one-second messaging timeout): each command ends with
// its outcome, and the browser's trace and state show that nothing was pressed, written,
// confirmed or closed that should not have been.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sim/connection.h"
#include "platform/sim/registry.h"
#include "platform/sim/wire.h"
#include "support/sim_process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Registry;
using testing::SimProcess;

constexpr const char* kWork = "NewWork%20StuffWindow?isDefaultProfile=false";

struct Case {
  const char* slow;                    // the name whose answers come 1.5 s late
  std::vector<std::string> command;
  int status;
  std::vector<std::string> performed;  // the actions and writes that reached the browser
  std::function<void(const Json& state)> check = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  out << c.slow << ":";
  for (const auto& word : c.command) out << " " << word;
  return out;
}

class BusyBrowserTest : public ::testing::TestWithParam<Case> {
 protected:
  BusyBrowserTest() {
    registry.grant();
    registry.grant(ax::registry::ownExecutable());  // for the probe below
  }
  std::string file(const char* name) const { return registry.runtimeDir() + "/../" + name; }

  // Waits until every answer the browser holds back for `slow` has been sent: a probe's own
  // request for that name is answered after them.
  void drain(const SimProcess& sim, const std::string& slow) const {
    ax::Connection probe(sim.socketPath());
    probe.setTimeout(10.0f);
    probe.send({0, ax::wire::Operation::copyAttribute, ax::wire::kApplicationElement, slow, {}});
  }
  // The names of the writes and actions in the trace, in order.
  std::vector<std::string> performed() const {
    std::vector<std::string> names;
    std::istringstream in(testing::readFile(file("trace.jsonl")));
    for (std::string line; std::getline(in, line);) {
      const Json entry = Json::parse(line);
      if (entry["op"] == "write" || entry["op"] == "perform") names.push_back(entry["name"]);
    }
    return names;
  }

  Registry registry;
};

TEST_P(BusyBrowserTest, EndsWithItsOutcomeAndDoesNothingUnseen) {
  const Case& c = GetParam();
  const Json scenario = {{"windows", {{{"uuid", "A"}, {"main", true}}}}, {"slow", {{c.slow, 1500}}}};
  const SimProcess sim(registry, {"--scenario", registry.writeFile("scenario.json", scenario.dump()), "--state-file",
                                  file("state.json"), "--trace", file("trace.jsonl")});
  const auto outcome = registry.quillow(c.command);
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  if (c.status != 0) {
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "quillow: timedOut\n");
  }
  drain(sim, c.slow);
  EXPECT_EQ(performed(), c.performed);
  if (c.check) c.check(Json::parse(testing::readFile(file("state.json"))));
}

const auto unchanged = [](const Json& state) {
  EXPECT_EQ(state, Json::parse(R"({"windows":[{"uuid":"A","isMain":true,"tabs":1,"address":"","loaded":[]}]})"));
};

INSTANTIATE_TEST_SUITE_P(
    Reads, BusyBrowserTest,
    ::testing::Values(
        // A read that goes unanswered: timedOut, and nothing done.
        Case{"AXWindows", {"windows"}, 5, {}},
        Case{"AXWindows", {"new-window", kWork}, 5, {}, unchanged},
        Case{"AXWindows", {"close-window-if-blank", "A"}, 5, {}, unchanged},
        Case{"AXIdentifier", {"windows"}, 5, {}},
        Case{"AXIdentifier", {"new-window-menu-items"}, 5, {}},
        Case{"AXIdentifier", {"raise", "A"}, 5, {}, unchanged},
        Case{"AXChildren", {"new-tab", "A"}, 5, {}, unchanged},
        Case{"AXChildren", {"load-url", "A", "x"}, 5, {}, unchanged},
        Case{"AXChildren", {"close-window-if-blank", "A"}, 5, {}, unchanged},
        Case{"AXValue", {"close-window-if-blank", "A"}, 5, {}, unchanged},
        Case{"AXMain", {"windows"}, 5, {}}));

INSTANTIATE_TEST_SUITE_P(
    Actions, BusyBrowserTest,
    ::testing::Values(
        // The value written went unanswered: it is not confirmed.
        Case{"AXValue", {"load-url", "A", "x"}, 5, {"AXFocused", "AXValue"},
             [](const Json& state) { EXPECT_EQ(state["windows"][0]["loaded"], Json::array()); }},
        Case{"AXConfirm", {"load-url", "A", "x"}, 5, {"AXFocused", "AXValue", "AXConfirm"}},
        Case{"AXRaise", {"raise", "A"}, 5, {"AXMain", "AXRaise"}},
        // The main flag's write is one whose answer never mattered (the trace lists it by
        // its late answer, after the raise).
        Case{"AXMain", {"raise", "A"}, 0, {"AXRaise", "AXMain"}},
        // The close button was pressed, but quillow cannot know whether it closed the window.
        Case{"AXPress", {"close-window-if-blank", "A"}, 5, {"AXPress"}},
        // A press that goes unanswered often did its work: the wait decides.
        Case{"AXPress", {"new-window", kWork}, 0, {"AXPress"},
             [](const Json& state) { EXPECT_EQ(state["windows"].size(), 2u); }},
        Case{"AXPress", {"new-tab", "A"}, 0, {"AXPress"},
             [](const Json& state) { EXPECT_EQ(state["windows"][0]["tabs"], 2); }}));

}  // namespace
}  // namespace quillow
