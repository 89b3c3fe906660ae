#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "support/expect_failure.h"
#include "support/sim_process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;

constexpr const char* kWork = "NewWork%20StuffWindow?isDefaultProfile=false";

class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() { registry.grant(); }

  // Starts a simulated browser with this scenario, keeping its state in state.json.
  std::unique_ptr<SimProcess> start(const Json& scenario = Json::object(), std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--scenario", registry.writeFile("scenario.json", scenario.dump()),
                                       "--state-file", statePath()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<SimProcess>(registry, arguments);
  }
  std::string statePath() const { return registry.file("state.json"); }
  Json state() const { return testing::readState(statePath()); }
  std::string tracePath() const { return registry.file("trace.jsonl"); }
  // Whether quillow has pressed something, as the browser's trace shows once it has answered.
  bool pressed() const {
    const auto lines = testing::readTrace(tracePath());
    return std::any_of(lines.begin(), lines.end(), [](const Json& l) { return l.value("op", "") == "perform" && l.value("name", "") == "AXPress"; });
  }
  Outcome quillow(const std::vector<std::string>& arguments) const { return registry.quillow(arguments); }

  Registry registry;
};

Json parsed(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(!outcome.out.empty() && outcome.out.back() == '\n');
  return Json::parse(outcome.out);
}

TEST_F(BrowserTest, EveryCommandEndToEnd) {
  const auto sim = start(Json{{"windows", {{{"uuid", "FIRST"}, {"main", true}}}}});

  EXPECT_EQ(parsed(quillow({"windows"})), Json::parse(R"([{"uuid":"FIRST","isMain":true}])"));
  EXPECT_EQ(parsed(quillow({"new-window-menu-items"})), Json::parse(R"([
      {"identifier":"NewPersonalWindow?isDefaultProfile=true","profileName":"Personal","isDefaultProfile":true},
      {"identifier":"NewWork%20StuffWindow?isDefaultProfile=false","profileName":"Work Stuff","isDefaultProfile":false}])"));

  const std::string uuid = parsed(quillow({"new-window", kWork}))["uuid"];
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(parsed(quillow({"windows"})),
            (Json::array({{{"uuid", uuid}, {"isMain", true}}, {{"uuid", "FIRST"}, {"isMain", false}}})));

  EXPECT_EQ(parsed(quillow({"new-tab", uuid})), Json::object());
  EXPECT_EQ(parsed(quillow({"load-url", uuid, "https://example.com/ü?q=1"})), Json::object());
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", uuid})), Json::parse(R"({"closed":false})"));
  EXPECT_EQ(parsed(quillow({"raise", "FIRST"})), Json::object());

  const Json windows = state()["windows"];
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0]["uuid"], "FIRST");
  EXPECT_EQ(windows[0]["isMain"], true);
  EXPECT_EQ(windows[1]["tabs"], 2);
  EXPECT_EQ(windows[1]["loaded"], Json::array({"https://example.com/ü?q=1"}));

  EXPECT_EQ(parsed(quillow({"close-window-if-blank", "FIRST"})), Json::parse(R"({"closed":true})"));
  EXPECT_EQ(state()["windows"].size(), 1u);
}

TEST_F(BrowserTest, NotTrustedComesBeforeNotRunning) {
  registry.revoke();
  expectFailure(quillow({"windows"}), 3, "notTrusted");
  const auto sim = start();
  expectFailure(quillow({"windows"}), 3, "notTrusted");
  registry.grant();
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

TEST_F(BrowserTest, NotRunning) {
  expectFailure(quillow({"windows"}), 2, "notRunning");
  const auto sim = start();
  expectFailure(quillow({"windows", "--bundle-id", "org.example.other"}), 2, "notRunning");
  expectFailure(quillow({"windows", "--bundle-id", "com.apple.safari"}), 2, "notRunning");
}

TEST_F(BrowserTest, TwoInstancesOfOneBundleIdentifierUseTheFirst) {
  const auto first = start(Json{{"windows", {{{"uuid", "ONE"}}}}});
  const auto second = std::make_unique<SimProcess>(
      registry, std::vector<std::string>{"--scenario", registry.writeFile("two.json", R"({"windows":[{"uuid":"TWO"}]})")});
  EXPECT_EQ(parsed(quillow({"windows"}))[0]["uuid"], "ONE");
  first->stop();
  EXPECT_EQ(parsed(quillow({"windows"}))[0]["uuid"], "TWO");
}

TEST_F(BrowserTest, WaitsTimeOut) {
  const auto sim = start(Json{{"windows", {{{"uuid", "A"}, {"main", true}}}}, {"newWindowDelayMs", -1}, {"newTabDelayMs", 400}});
  expectFailure(quillow({"new-window", kWork, "--timeout", "200"}), 5, "timedOut");
  expectFailure(quillow({"new-tab", "A", "--timeout", "100"}), 5, "timedOut");
  // The tab of that press comes all the same, before the next new-tab, which must not take it
  // for the one its own press opens.
  ASSERT_TRUE(testing::waitUntil([&] { return state()["windows"][0]["tabs"] == 2; }));
  EXPECT_EQ(parsed(quillow({"new-tab", "A", "--timeout", "2000"})), Json::object());
  EXPECT_EQ(state()["windows"][0]["tabs"], 3);
}

TEST_F(BrowserTest, UntrustworthyRegistryIsNotUsed) {
  const auto sim = start();
  const std::string directory = registry.runtimeDir() + "/quillow-ax";
  chmod(directory.c_str(), 0755);
  expectFailure(quillow({"windows"}), 3, "notTrusted");
  chmod(directory.c_str(), 0700);
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

// A browser that does not answer at all: every command says so within about one messaging
// timeout of one second, and nothing changes.
TEST_F(BrowserTest, AStoppedBrowserTimesOutEveryCommand) {
  const auto sim = start(Json{{"windows", {{{"uuid", "A"}, {"main", true}}}}});
  const Json before = state();
  sim->signal(SIGSTOP);
  const std::vector<std::vector<std::string>> commands = {
      {"windows"},    {"new-window-menu-items"}, {"new-window", kWork},          {"raise", "A"},
      {"new-tab", "A"}, {"load-url", "A", "x"},  {"close-window-if-blank", "A"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const auto started = std::chrono::steady_clock::now();
    expectFailure(quillow(command), 5, "timedOut");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 3.5);  // not the 6 s default
  }
  sim->signal(SIGCONT);
  EXPECT_EQ(parsed(quillow({"windows"}))[0]["uuid"], "A");  // late replies are not taken for new ones
  EXPECT_EQ(state(), before);
}

TEST_F(BrowserTest, ABrowserKilledDuringAWaitEndsTheWait) {
  auto sim = start(Json{{"newWindowDelayMs", -1}}, {"--trace", tracePath()});
  const auto run = registry.startQuillow({"new-window", kWork, "--timeout", "1500"});
  ASSERT_TRUE(testing::waitUntil([&] { return pressed(); })) << "quillow never pressed the entry";
  sim->signal(SIGKILL);
  const bool stillWaiting = run->running();
  const Outcome outcome = run->wait();
  EXPECT_TRUE(stillWaiting) << "the browser was killed after the wait";
  expectFailure(outcome, 5, "timedOut");
  sim->stop();
  expectFailure(quillow({"windows"}), 2, "notRunning");  // the stale registration is skipped
}

TEST_F(BrowserTest, WhenTheMainWindowClosesTheNextOneBecomesMain) {
  const auto sim = start(Json::parse(R"({"windows":[{"uuid":"A","main":true},{"uuid":"B"},{"uuid":"C"}]})"));
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", "B"})), Json::parse(R"({"closed":true})"));
  EXPECT_EQ(parsed(quillow({"windows"})), Json::parse(R"([{"uuid":"A","isMain":true},{"uuid":"C","isMain":false}])"));
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", "A"})), Json::parse(R"({"closed":true})"));
  EXPECT_EQ(parsed(quillow({"windows"})), Json::parse(R"([{"uuid":"C","isMain":true}])"));
  EXPECT_EQ(parsed(quillow({"new-tab", "C"})), Json::object());
  EXPECT_EQ(state()["windows"][0]["tabs"], 2);
}

// Runs quillow-sim, which is expected to end by itself, and kills it after `seconds` if not.
Outcome runSim(const Registry& registry, const std::vector<std::string>& arguments, double seconds) {
  return testing::runProcess(QUILLOW_SIM_BINARY, arguments, {registry.environment(), -1, seconds});
}

TEST_F(BrowserTest, FilesThatCannotBeWrittenEndItAtOnce) {
  const std::string missing = registry.runtimeDir() + "/no/such/directory/file.json";
  const std::string directory = registry.runtimeDir();
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--state-file", missing}, "quillow-sim: cannot write the state file " + missing + ": No such file or directory\n"},
      {{"--state-file", directory + "/"}, "quillow-sim: cannot write the state file " + directory + "/: Is a directory\n"},
      {{"--trace", missing}, "quillow-sim: cannot write the trace " + missing + ": No such file or directory\n"},
      {{"--trace", directory}, "quillow-sim: cannot write the trace " + directory + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const Outcome outcome = runSim(registry, c.arguments, 5.0);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.message);
  }
  expectFailure(quillow({"windows"}), 2, "notRunning");
}

TEST_F(BrowserTest, InvalidScenarioIsRefusedBeforeRegistering) {
  for (const char* scenario : {"{", "[]", R"({"tabs":1})", R"({"windows":[{"tabs":-1}]})", R"({"refuse":["fly"]})",
                               R"({"newTabDelayMs":-2})", R"({"profiles":"x"})", R"({"slow":["AXValue"]})",
                               R"({"slow":{"AXValue":-1}})", R"({"slow":{"AXValue":1.5}})", R"({"slow":{"AXValue":"1"}})",
                               R"({"slow":{"":1}})", R"({"slow":{"AXPress":2147483648}})", R"({"latencyUs":-1})",
                               R"({"latencyUs":0.5})", R"({"latencyUs":"300"})", R"({"latencyus":300})"}) {
    SCOPED_TRACE(scenario);
    const auto outcome = testing::runProcess(QUILLOW_SIM_BINARY, {"--scenario", registry.writeFile("bad.json", scenario)},
                                             registry.environment());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("quillow-sim: "), std::string::npos);
  }
  expectFailure(quillow({"windows"}), 2, "notRunning");
}

}  // namespace
}  // namespace quillow
