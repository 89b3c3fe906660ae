// quillow doctor against the simulated browser: for each way the browser can fall short, the
// exact checks listed, the report on standard output, the first problem's status and line on
// standard error, and a browser that was only read: its state file unchanged, its trace all
// reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "support/sim_process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using Names = std::vector<std::string>;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;

const Names kAll = {"trusted", "running", "menuBar",      "newWindowEntries", "newTabItem",
                    "windows", "addressField", "tabBar", "closeButton"};
const Names kFirstSix(kAll.begin(), kAll.begin() + 6);

Names replaced(Names names, std::size_t at, const std::string& by) {
  names[at] = by;
  return names;
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A simulated browser that keeps a state file and a trace of every request it answers.
class Browser {
 public:
  Browser(const Registry& registry, const Json& scenario)
      : state_(registry.runtimeDir() + "/../state.json"),
        trace_(registry.runtimeDir() + "/../trace.jsonl"),
        sim_(registry, {"--scenario", registry.writeFile("scenario.json", scenario.dump()), "--state-file", state_,
                        "--trace", trace_}),
        before_(contents(state_)) {}

  const SimProcess& process() const { return sim_; }

  // Expects that nothing but reads reached the browser: the state is as at the start, and the
  // trace lists reads only. Returns the number of reads.
  int expectOnlyRead() const {
    EXPECT_EQ(contents(state_), before_);
    std::istringstream trace(contents(trace_));
    std::string line;
    int reads = 0;
    while (std::getline(trace, line)) {
      EXPECT_EQ(Json::parse(line).at("op"), "read") << line;
      ++reads;
    }
    return reads;
  }

 private:
  std::string state_;
  std::string trace_;
  SimProcess sim_;
  std::string before_;
};

// The checks of a report, each as "name" when ok and "name:problem" when not; and every check's
// common members.
Names summary(const Json& report) {
  Names names;
  for (const Json& check : report.at("checks")) {
    EXPECT_TRUE(check.at("ms").is_number()) << check;
    EXPECT_EQ(check.at("ok").get<bool>(), !check.contains("problem")) << check;
    EXPECT_EQ(check.contains("problem"), check.contains("hint")) << check;
    names.push_back(check.at("check").get<std::string>() +
                    (check.contains("problem") ? ":" + check["problem"].get<std::string>() : ""));
  }
  return names;
}

// Runs doctor and expects its report to list `checks`, with `status` and, unless it is 0, the
// line for `error` on standard error.
Json expectReport(const Registry& registry, const std::vector<std::string>& extra, const Names& checks, int status,
                  const char* error) {
  std::vector<std::string> arguments{"doctor"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const Outcome outcome = registry.quillow(arguments);
  EXPECT_EQ(outcome.status, status);
  EXPECT_EQ(outcome.err, error != nullptr ? "quillow: " + std::string(error) + "\n" : "");
  EXPECT_TRUE(!outcome.out.empty() && outcome.out.find('\n') == outcome.out.size() - 1) << outcome.out;
  const Json report = Json::parse(outcome.out, nullptr, false);
  if (report.is_discarded()) {
    ADD_FAILURE() << outcome.out;
    return report;
  }
  EXPECT_EQ(summary(report), checks);
  EXPECT_EQ(report.at("healthy"), status == 0);
  return report;
}

struct Case {
  const char* name;
  std::optional<Json> scenario;  // nothing: no browser runs
  bool granted;
  Names checks;
  int status;
  const char* error;  // the line on standard error, without "quillow: "
  std::vector<std::string> extra = {};
};

TEST(Doctor, EachShortcomingOnItsCheck) {
  const Json oneWindow = {{"windows", {{{"uuid", "A"}, {"main", true}}}}};
  const auto with = [&](Json scenario, const char* key, const Json& value) {
    scenario[key] = value;
    return scenario;
  };
  const auto window = [](const char* key) { return Json{{"windows", {{{"uuid", "A"}, {key, false}}}}}; };
  const Case cases[] = {
      {"a healthy browser", Json::object(), true, kAll, 0, nullptr},
      {"--timeout has no effect", Json::object(), true, kAll, 0, nullptr, {"--timeout", "0"}},
      {"not granted", Json::object(), false, {"trusted:notTrusted"}, 3, "notTrusted"},
      {"not granted, no browser", std::nullopt, false, {"trusted:notTrusted"}, 3, "notTrusted"},
      {"no browser", std::nullopt, true, {"trusted", "running:notRunning"}, 2, "notRunning"},
      {"another browser", Json::object(), true, {"trusted", "running:notRunning"}, 2, "notRunning",
       {"--bundle-id", "org.example.other"}},
      {"no menu bar", with(oneWindow, "hasMenuBar", false), true,
       {"trusted", "running", "menuBar:missing", "newWindowEntries:missing", "newTabItem:missing", "windows",
        "addressField", "tabBar", "closeButton"},
       4, "notFound"},
      {"no New Tab item", with(oneWindow, "hasNewTabItem", false), true, replaced(kAll, 4, "newTabItem:missing"), 4,
       "notFound"},
      {"no valid profile entry",
       with(oneWindow, "profiles", {"NewWindow", "NewWorkWindow?isDefault=true", "OpenLocation?isDefaultProfile=true"}),
       true, replaced(kAll, 3, "newWindowEntries:missing"), 4, "notFound"},
      {"no window", Json{{"windows", Json::array()}}, true, kFirstSix, 0, nullptr},
      {"no address field", window("hasAddressField"), true, replaced(kAll, 6, "addressField:missing"), 4, "notFound"},
      {"no close button", window("hasCloseButton"), true, replaced(kAll, 8, "closeButton:missing"), 4, "notFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry registry;
    if (c.granted) registry.grant();
    std::optional<Browser> browser;
    if (c.scenario) browser.emplace(registry, *c.scenario);
    expectReport(registry, c.extra, c.checks, c.status, c.error);
    if (browser && c.granted) {
      const int reads = browser->expectOnlyRead();
      if (c.status != 2) {
        EXPECT_GT(reads, 0);  // the trace works
      }
    }
  }
}

// A browser slow to answer one kind of request: the check that asked it reports noAnswer after
// the one second quillow waits; the others, and the status of the first, stand as they are.
TEST(Doctor, ASlowAnswerIsNoAnswerOnTheCheckThatMetIt) {
  const struct {
    const char* name;  // the attribute whose answers come late
    Names checks;
  } cases[] = {
      {"AXWindows", replaced(kFirstSix, 5, "windows:noAnswer")},
      {"AXSubrole", replaced(kAll, 7, "tabBar:noAnswer")},
      {"AXCloseButton", replaced(kAll, 8, "closeButton:noAnswer")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registry registry;
    registry.grant();
    const Browser browser(registry, Json{{"slow", {{c.name, 1500}}}});
    expectReport(registry, {}, c.checks, 5, "timedOut");
    EXPECT_GT(browser.expectOnlyRead(), 0);
  }
}

// Each check that asks a browser that does not answer at all says so, and the checks that
// need the windows are left out.
TEST(Doctor, AStoppedBrowserIsNoAnswerOnEveryCheckThatAsksIt) {
  Registry registry;
  registry.grant();
  const Browser browser(registry, Json::object());
  browser.process().signal(SIGSTOP);
  expectReport(registry, {},
               {"trusted", "running", "menuBar:noAnswer", "newWindowEntries:noAnswer", "newTabItem:noAnswer",
                "windows:noAnswer"},
               5, "timedOut");
  browser.process().signal(SIGCONT);
}

TEST(Doctor, AHealthyReportNamesWhatItLookedAt) {
  Registry registry;
  registry.grant();
  const Browser browser(registry, Json::parse(R"({"windows":[{"uuid":"BACK","tabs":3},{"uuid":"FRONT","main":true,"tabs":0}]})"));
  Json report = expectReport(registry, {}, kAll, 0, nullptr);
  for (Json& check : report["checks"]) check.erase("ms");
  EXPECT_EQ(report, Json::parse(R"({"healthy":true,"checks":[
      {"check":"trusted","ok":true},
      {"check":"running","ok":true,"pid":)" + std::to_string(browser.process().pid()) + R"(},
      {"check":"menuBar","ok":true},
      {"check":"newWindowEntries","ok":true,"count":2},
      {"check":"newTabItem","ok":true},
      {"check":"windows","ok":true,"count":2},
      {"check":"addressField","ok":true,"window":"FRONT"},
      {"check":"tabBar","ok":true,"window":"FRONT","found":true,"count":0},
      {"check":"closeButton","ok":true,"window":"FRONT"}]})"));
}

TEST(Doctor, TheHintForThePermissionNamesTheGrant) {
  Registry registry;
  const Json report = expectReport(registry, {}, {"trusted:notTrusted"}, 3, "notTrusted");
  EXPECT_TRUE(report["checks"][0]["hint"].get<std::string>().starts_with(
      "Run quillow-sim grant with the path of this quillow executable."))
      << report;
}

// The browser that the hint says to start is the simulated one, under the bundle identifier asked
// for.
TEST(Doctor, TheHintForABrowserThatDoesNotRunNamesQuillowSim) {
  Registry registry;
  registry.grant();
  for (const char* bundleId : {"com.apple.Safari", "org.example.other"}) {
    SCOPED_TRACE(bundleId);
    const Json report = expectReport(registry, {"--bundle-id", bundleId}, {"trusted", "running:notRunning"}, 2,
                                     "notRunning");
    EXPECT_TRUE(report["checks"][1]["hint"].get<std::string>().starts_with(
        std::string("Start quillow-sim, the simulated browser, registered as ") + bundleId +
        " (quillow-sim --bundle-id " + bundleId + ")"))
        << report;
  }
}

}  // namespace
}  // namespace quillow
