// quillow doctor against the simulated browser: for each way the browser can fall short, the
// exact checks listed, the report on standard output, the first problem's status and line on
// standard error, and a state file that no request touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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

Names replaced(Names names, std::size_t at, const std::string& by) {
  names[at] = by;
  return names;
}

// The state file as the simulated browser last wrote it: its text and which file it is. The
// browser writes a new file after every write or action that reaches it.
struct StateFile {
  std::string text;
  ino_t inode = 0;
  timespec modified{};

  static StateFile read(const std::string& path) {
    StateFile state;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    state.text = text.str();
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    state.inode = status.st_ino;
    state.modified = status.st_mtim;
    return state;
  }
  friend bool operator==(const StateFile& a, const StateFile& b) {
    return a.text == b.text && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
  }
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
  const Names firstSix(kAll.begin(), kAll.begin() + 6);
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
      {"no window", Json{{"windows", Json::array()}}, true, firstSix, 0, nullptr},
      {"no address field", window("hasAddressField"), true, replaced(kAll, 6, "addressField:missing"), 4, "notFound"},
      {"no close button", window("hasCloseButton"), true, replaced(kAll, 8, "closeButton:missing"), 4, "notFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry registry;
    if (c.granted) registry.grant();
    const std::string statePath = registry.runtimeDir() + "/../state.json";
    std::unique_ptr<SimProcess> sim;
    if (c.scenario) {
      sim = std::make_unique<SimProcess>(registry, std::vector<std::string>{
          "--scenario", registry.writeFile("scenario.json", c.scenario->dump()), "--state-file", statePath});
    }
    const std::optional<StateFile> before = sim ? std::optional(StateFile::read(statePath)) : std::nullopt;

    std::vector<std::string> arguments{"doctor"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Outcome outcome = registry.quillow(arguments);

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.error != nullptr ? "quillow: " + std::string(c.error) + "\n" : "");
    ASSERT_TRUE(!outcome.out.empty() && outcome.out.back() == '\n') << outcome.out;
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1);
    const Json report = Json::parse(outcome.out);
    EXPECT_EQ(summary(report), c.checks);
    EXPECT_EQ(report.at("healthy"), c.status == 0);
    if (before) {
      EXPECT_TRUE(StateFile::read(statePath) == *before) << "the browser was acted on";
    }
  }
}

TEST(Doctor, AHealthyReportNamesWhatItLookedAt) {
  Registry registry;
  registry.grant();
  const std::string statePath = registry.runtimeDir() + "/../state.json";
  const SimProcess sim(registry, {"--scenario", registry.writeFile("scenario.json", R"({"windows":[
      {"uuid":"BACK","tabs":3},{"uuid":"FRONT","main":true,"tabs":0}]})"), "--state-file", statePath});
  const Outcome outcome = registry.quillow({"doctor"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  Json report = Json::parse(outcome.out);
  for (Json& check : report["checks"]) check.erase("ms");
  EXPECT_EQ(report, Json::parse(R"({"healthy":true,"checks":[
      {"check":"trusted","ok":true},
      {"check":"running","ok":true,"pid":)" + std::to_string(sim.pid()) + R"(},
      {"check":"menuBar","ok":true},
      {"check":"newWindowEntries","ok":true,"count":2},
      {"check":"newTabItem","ok":true},
      {"check":"windows","ok":true,"count":2},
      {"check":"addressField","ok":true,"window":"FRONT"},
      {"check":"tabBar","ok":true,"window":"FRONT","found":true,"count":0},
      {"check":"closeButton","ok":true,"window":"FRONT"}]})"));
}

// Each check that asks a browser that does not answer says so, after its own second, and the
// checks that need the windows are left out.
TEST(Doctor, AStoppedBrowserIsNoAnswerOnEveryCheckThatAsksIt) {
  Registry registry;
  registry.grant();
  const std::string statePath = registry.runtimeDir() + "/../state.json";
  const SimProcess sim(registry, {"--state-file", statePath});
  const StateFile before = StateFile::read(statePath);
  sim.signal(SIGSTOP);
  const Outcome outcome = registry.quillow({"doctor"});
  sim.signal(SIGCONT);
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.err, "quillow: timedOut\n");
  EXPECT_EQ(summary(Json::parse(outcome.out)),
            (Names{"trusted", "running", "menuBar:noAnswer", "newWindowEntries:noAnswer", "newTabItem:noAnswer",
                   "windows:noAnswer"}));
  EXPECT_TRUE(StateFile::read(statePath) == before);
}

TEST(Doctor, TheHintForThePermissionNamesTheGrant) {
  Registry registry;
  const Outcome outcome = registry.quillow({"doctor"});
  EXPECT_EQ(outcome.status, 3);
  const Json check = Json::parse(outcome.out)["checks"][0];
  EXPECT_NE(check["hint"].get<std::string>().find("quillow-sim grant"), std::string::npos) << check;
}

}  // namespace
}  // namespace quillow
