// quillow-sim as its users drive it: every scenario key and every name "refuse" takes, each
// shown by what a caller sees through quillow (or, where quillow cannot show it, in the state
// file or the trace); its life from start to SIGTERM or SIGINT; its usage errors; and grant and
// revoke, which resolve symbolic links; and what it says when it cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sim/scenario.h"
#include "support/sim_process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;

constexpr const char* kWork = "NewWork%20StuffWindow?isDefaultProfile=false";
constexpr int kAttributeUnsupported = -25205;

// What one quillow run against a simulated browser left.
struct Seen {
  Outcome outcome;
  Json state;               // the state file after the run
  std::vector<Json> trace;  // the trace of the run
};

// Runs the row's command against another scenario, for a row that shows its key by a difference.
using RunWith = std::function<Seen(const Json& scenario)>;

struct Row {
  std::string shows;  // the scenario key, "windows[].<key>" for a window's, or "refuse: <name>"
  Json scenario;
  std::vector<std::string> command;  // quillow's arguments
  int status;
  std::string printed;  // on standard output (without the newline), or the error's name
  // What the state file or the trace shows besides, where quillow's result cannot tell.
  std::function<void(const Seen&, const RunWith&)> also = nullptr;
};

Json windows(Json list) { return Json{{"windows", std::move(list)}}; }
Json with(Json scenario, const Json& more) {
  scenario.update(more);
  return scenario;
}

// The value at a JSON Pointer in `document`, or null when there is none.
Json in(const Json& document, const char* pointer) {
  const Json::json_pointer at(pointer);
  return document.contains(at) ? document.at(at) : Json();
}

// Lines of the trace for an operation on `name`, a read of several attributes counted when it
// reads `name` among them.
std::vector<Json> traced(const std::vector<Json>& trace, const std::string& op, const std::string& name) {
  std::vector<Json> found;
  for (const Json& line : trace) {
    const Json names = line.value("names", Json::array({line.value("name", "")}));
    if (line.value("op", "") == op && std::find(names.begin(), names.end(), name) != names.end()) found.push_back(line);
  }
  return found;
}

// The answered status of the one write of `name`.
void expectWriteAnswered(const Seen& seen, const std::string& name, int status) {
  const auto writes = traced(seen.trace, "write", name);
  ASSERT_EQ(writes.size(), 1u) << name;
  EXPECT_EQ(writes[0].value("status", 0), status) << name;
}

std::vector<Row> rows() {
  const Json one = windows({{{"uuid", "A"}, {"main", true}}});
  const Json two = windows({{{"uuid", "A"}, {"main", true}}, {{"uuid", "B"}}});
  const std::string defaultEntries =
      R"([{"identifier":"NewPersonalWindow?isDefaultProfile=true","profileName":"Personal","isDefaultProfile":true},)"
      R"({"identifier":"NewWork%20StuffWindow?isDefaultProfile=false","profileName":"Work Stuff","isDefaultProfile":false}])";
  return {
      // The browser's keys.
      {"bundleId", with(one, {{"bundleId", "org.example.other"}}), {"windows", "--bundle-id", "org.example.other"}, 0,
       R"([{"uuid":"A","isMain":true}])"},
      {"profiles", {{"profiles", {"NewOnlyWindow?isDefaultProfile=true"}}}, {"new-window-menu-items"}, 0,
       R"([{"identifier":"NewOnlyWindow?isDefaultProfile=true","profileName":"Only","isDefaultProfile":true}])"},
      {"profilesInSubmenu", {{"profilesInSubmenu", false}}, {"new-window-menu-items"}, 0, defaultEntries,
       [](const Seen& seen, const RunWith& runWith) {
         // The same entries, found without opening a submenu.
         const Seen inSubmenu = runWith(Json::object());
         EXPECT_EQ(inSubmenu.outcome.out, seen.outcome.out);
         EXPECT_LT(traced(seen.trace, "read", "AXChildren").size(), traced(inSubmenu.trace, "read", "AXChildren").size());
       }},
      {"hasMenuBar", {{"hasMenuBar", false}}, {"new-window-menu-items"}, 0, "[]"},
      {"hasNewTabItem", with(one, {{"hasNewTabItem", false}}), {"new-tab", "A"}, 4, "notFound"},
      {"windows", windows(Json::array()), {"windows"}, 0, "[]"},
      {"newWindowDelayMs", {{"newWindowDelayMs", -1}}, {"new-window", kWork, "--timeout", "300"}, 5, "timedOut",
       [](const Seen& seen, const RunWith&) { EXPECT_EQ(in(seen.state, "/windows").size(), 1u); }},
      {"newTabDelayMs", with(one, {{"newTabDelayMs", -1}}), {"new-tab", "A", "--timeout", "300"}, 5, "timedOut",
       [](const Seen& seen, const RunWith&) { EXPECT_EQ(in(seen.state, "/windows/0/tabs"), 1); }},
      // Beyond quillow's messaging timeout of one second.
      {"slow", with(one, {{"slow", {{"AXWindows", 3000}}}}), {"windows"}, 5, "timedOut"},
      {"latencyUs", with(one, {{"latencyUs", 3'000'000}}), {"windows"}, 5, "timedOut"},

      // A window's keys.
      {"windows[].uuid", windows({{{"uuid", "U1"}}}), {"windows"}, 0, R"([{"uuid":"U1","isMain":false}])"},
      {"windows[].identifier", windows({{{"identifier", "SafariWindow?UUID=FROM-IDENTIFIER"}}}), {"windows"}, 0,
       R"([{"uuid":"FROM-IDENTIFIER","isMain":false}])"},
      {"windows[].main", windows({{{"uuid", "A"}}, {{"uuid", "B"}, {"main", true}}}), {"windows"}, 0,
       R"([{"uuid":"A","isMain":false},{"uuid":"B","isMain":true}])"},
      // A window with one tab and an empty address field is blank; these are not.
      {"windows[].tabs", windows({{{"uuid", "A"}, {"tabs", 3}}}), {"close-window-if-blank", "A"}, 0, R"({"closed":false})",
       [](const Seen& seen, const RunWith&) { EXPECT_EQ(in(seen.state, "/windows/0/tabs"), 3); }},
      {"windows[].address", windows({{{"uuid", "A"}, {"address", "https://example.com/"}}}), {"close-window-if-blank", "A"},
       0, R"({"closed":false})",
       [](const Seen& seen, const RunWith&) { EXPECT_EQ(in(seen.state, "/windows/0/address"), "https://example.com/"); }},
      {"windows[].hasCloseButton", windows({{{"uuid", "A"}, {"hasCloseButton", false}}}), {"close-window-if-blank", "A"},
       0, R"({"closed":false})"},
      {"windows[].hasAddressField", windows({{{"uuid", "A"}, {"hasAddressField", false}}}),
       {"load-url", "A", "https://example.com/"}, 4, "notFound"},

      // The refusals.
      // Refused with setMain, whose write would bring the window forward on its own: the order
      // and the main window stay as they were.
      {"refuse: raise", with(two, {{"refuse", {"raise", "setMain"}}}), {"raise", "B"}, 1, "failed",
       [](const Seen& seen, const RunWith&) {
         EXPECT_EQ(in(seen.state, "/windows/0/uuid"), "A");
         EXPECT_EQ(in(seen.state, "/windows/0/isMain"), true);
         EXPECT_EQ(in(seen.state, "/windows/1/isMain"), false);
       }},
      // A refused write of "AXMain" does not stop the raise, which makes the window main.
      {"refuse: setMain", with(two, {{"refuse", {"setMain"}}}), {"raise", "B"}, 0, "{}",
       [](const Seen& seen, const RunWith&) {
         expectWriteAnswered(seen, "AXMain", kAttributeUnsupported);
         EXPECT_EQ(in(seen.state, "/windows/0/uuid"), "B");
         EXPECT_EQ(in(seen.state, "/windows/0/isMain"), true);
       }},
      // Nor does a refused focus stop the load.
      {"refuse: focus", with(one, {{"refuse", {"focus"}}}), {"load-url", "A", "https://example.com/"}, 0, "{}",
       [](const Seen& seen, const RunWith&) {
         expectWriteAnswered(seen, "AXFocused", kAttributeUnsupported);
         EXPECT_EQ(in(seen.state, "/windows/0/loaded"), Json::array({"https://example.com/"}));
       }},
      {"refuse: setValue", with(one, {{"refuse", {"setValue"}}}), {"load-url", "A", "https://example.com/"}, 1, "failed",
       [](const Seen& seen, const RunWith&) {
         EXPECT_EQ(in(seen.state, "/windows/0/address"), "");
         EXPECT_EQ(in(seen.state, "/windows/0/loaded"), Json::array());
       }},
      {"refuse: confirm", with(one, {{"refuse", {"confirm"}}}), {"load-url", "A", "https://example.com/"}, 1, "failed",
       [](const Seen& seen, const RunWith&) {
         EXPECT_EQ(in(seen.state, "/windows/0/address"), "https://example.com/");
         EXPECT_EQ(in(seen.state, "/windows/0/loaded"), Json::array());
       }},
      {"refuse: pressNewTab", with(one, {{"refuse", {"pressNewTab"}}}), {"new-tab", "A"}, 1, "failed",
       [](const Seen& seen, const RunWith&) { EXPECT_EQ(in(seen.state, "/windows/0/tabs"), 1); }},
      {"refuse: pressNewWindow", with(one, {{"refuse", {"pressNewWindow"}}}), {"new-window", kWork}, 1, "failed",
       [](const Seen& seen, const RunWith&) { EXPECT_EQ(in(seen.state, "/windows").size(), 1u); }},
      {"refuse: pressClose", with(windows({{{"uuid", "A"}}}), {{"refuse", {"pressClose"}}}), {"close-window-if-blank", "A"},
       0, R"({"closed":false})",
       [](const Seen& seen, const RunWith&) { EXPECT_EQ(in(seen.state, "/windows").size(), 1u); }},
  };
}

class SimScenarioTest : public ::testing::Test {
 protected:
  SimScenarioTest() { registry.grant(); }

  // Starts a simulated browser with `scenario`, runs quillow with `command` against it, and
  // stops it; each run with a state file and a trace of its own.
  Seen run(const Json& scenario, const std::vector<std::string>& command) {
    const std::string name = "run-" + std::to_string(++runs);
    const std::string state = registry.file(name + ".state.json");
    const std::string trace = registry.file(name + ".trace.jsonl");
    const SimProcess sim(registry, {"--scenario", registry.writeFile(name + ".scenario.json", scenario.dump()),
                                    "--state-file", state, "--trace", trace});
    Seen seen{registry.quillow(command), {}, {}};
    seen.state = testing::readState(state);
    seen.trace = testing::readTrace(trace);
    return seen;
  }

  // The names in the registry directory.
  std::set<std::string> registryListing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(registry.directory())) {
      names.insert(entry.path().filename());
    }
    return names;
  }

  // The access list, one real path per line.
  std::vector<std::string> accessList() const {
    std::vector<std::string> paths;
    std::istringstream lines(testing::readFile(registry.directory() + "/access"));
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    return paths;
  }

  Registry registry;
  int runs = 0;
};

TEST_F(SimScenarioTest, EveryKeyAndRefusalHasItsEffect) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.shows);
    try {
      const Seen seen = run(row.scenario, row.command);
      EXPECT_EQ(seen.outcome.status, row.status);
      if (row.status == 0) {
        EXPECT_EQ(seen.outcome.out, row.printed + "\n");
        EXPECT_EQ(seen.outcome.err, "");
      } else {
        EXPECT_EQ(seen.outcome.out, "");
        EXPECT_EQ(seen.outcome.err, "quillow: " + row.printed + "\n");
      }
      if (row.also) row.also(seen, [&](const Json& scenario) { return run(scenario, row.command); });
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();  // a key or name the simulated browser no longer takes, say
    }
  }
}

TEST(SimScenario, EveryKeyAndRefusalHasARow) {
  std::set<std::string> every;
  for (const std::string& key : sim::kScenarioKeys) {
    if (key != "refuse") every.insert(key);  // shown by its names
  }
  for (const std::string& key : sim::kWindowKeys) every.insert("windows[]." + key);
  for (const std::string& name : sim::kRefusable) every.insert("refuse: " + name);
  std::set<std::string> shown;
  for (const Row& row : rows()) EXPECT_TRUE(shown.insert(row.shows).second) << row.shows << " twice";
  EXPECT_EQ(shown, every);
}

TEST_F(SimScenarioTest, ItServesUntilSigtermOrSigintAndLeavesNoRegistration) {
  const std::set<std::string> before = registryListing();
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    SimProcess sim(registry);
    const std::set<std::string> registered = registryListing();
    EXPECT_EQ(registered.size(), before.size() + 2) << "an entry and a socket";
    EXPECT_TRUE(registered.contains(ax::registry::socketNameFor(sim.pid())));
    EXPECT_EQ(registry.quillow({"windows"}).status, 0);
    EXPECT_EQ(sim.stop(signal), 0);
    EXPECT_EQ(registryListing(), before);
    const Outcome after = registry.quillow({"windows"});
    EXPECT_EQ(after.status, 2);
    EXPECT_EQ(after.err, "quillow: notRunning\n");
  }
}

TEST_F(SimScenarioTest, AMalformedCommandLineIsAUsageError) {
  const std::vector<std::vector<std::string>> cases = {
      {"--scenario"},       {"--bundle-id", "x", "--trace"},
      {"--frobnicate", "x"}, {"serve"},
      {"grant"},            {"revoke"},
      {"grant", "a", "b"},  {"revoke", "a", "b"},
      {"--help", "x"},      {"-h", "--scenario", "x"},
  };
  const std::set<std::string> before = registryListing();
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // One that served instead would be killed, and end with another status.
    const Outcome outcome = testing::runProcess(QUILLOW_SIM_BINARY, arguments, {registry.environment(), -1, 10});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("quillow-sim: usage: quillow-sim [--bundle-id ID] [--scenario FILE]"))
        << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
  EXPECT_EQ(registryListing(), before);

  const std::string missing = registry.file("missing");
  for (const char* verb : {"grant", "revoke"}) {
    const Outcome outcome = testing::runProcess(QUILLOW_SIM_BINARY, {verb, missing}, registry.environment());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "quillow-sim: cannot resolve " + missing + ": No such file or directory\n");
  }
}

TEST_F(SimScenarioTest, GrantAndRevokeResolveSymbolicLinks) {
  registry.revoke();
  const std::string real = std::filesystem::canonical(QUILLOW_BINARY);
  // A link to quillow, and a relative link to that link.
  const std::string link = registry.file("quillow-link");
  const std::string linkToLink = registry.file("link-to-link");
  std::filesystem::create_symlink(QUILLOW_BINARY, link);
  std::filesystem::create_symlink("quillow-link", linkToLink);
  const SimProcess sim(registry);

  registry.grant(linkToLink);
  EXPECT_EQ(accessList(), std::vector<std::string>{real});
  EXPECT_EQ(registry.quillow({"windows"}).status, 0);

  registry.revoke(link);
  EXPECT_EQ(accessList(), std::vector<std::string>{});
  const Outcome outcome = registry.quillow({"windows"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err, "quillow: notTrusted\n");
}

// Each way the registry can be unusable, as quillow-sim reports it when it cannot grant, and as
// doctor's hint for the permission gives it: what is wrong, and what to do.
TEST(SimMessages, AnUnusableRegistrySaysWhatIsWrongAndWhatToDo) {
  const struct {
    const char* name;
    // Spoils the registry; returns XDG_RUNTIME_DIR, the what and the remedy expected.
    std::function<std::array<std::string, 3>(const Registry&)> spoil;
  } cases[] = {
      {"a runtime directory that does not exist",
       [](const Registry& r) -> std::array<std::string, 3> {
         const std::string missing = r.runtimeDir() + "/missing";
         return {missing, missing + " does not exist",
                 "create it, or set XDG_RUNTIME_DIR to a directory of yours that exists"};
       }},
      {"a runtime directory other users may write",
       [](const Registry& r) -> std::array<std::string, 3> {
         EXPECT_EQ(chmod(r.runtimeDir().c_str(), 0777), 0);
         return {r.runtimeDir(), r.runtimeDir() + " is writable by other users (mode 0777)",
                 "make it writable by its owner only (chmod go-w " + r.runtimeDir() +
                     "), or set XDG_RUNTIME_DIR to a directory of yours"};
       }},
      {"a registry other users may enter",
       [](const Registry& r) -> std::array<std::string, 3> {
         EXPECT_EQ(mkdir(r.directory().c_str(), 0700), 0);
         EXPECT_EQ(chmod(r.directory().c_str(), 0755), 0);
         return {r.runtimeDir(), r.directory() + " has mode 0755, which lets other users in",
                 "make it 0700 (chmod 700 " + r.directory() + ")"};
       }},
      {"a registry that is a file",
       [](const Registry& r) -> std::array<std::string, 3> {
         testing::writeFile(r.directory(), "");
         return {r.runtimeDir(), r.directory() + " is not a directory", "remove it"};
       }},
      {"a registry that is a symbolic link",
       [](const Registry& r) -> std::array<std::string, 3> {
         std::filesystem::create_symlink(r.runtimeDir(), r.directory());
         return {r.runtimeDir(), r.directory() + " is a symbolic link", "remove it"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Registry registry;
    const auto [runtime, what, remedy] = c.spoil(registry);
    const std::map<std::string, std::string> environment{{"XDG_RUNTIME_DIR", runtime}};
    const std::string registryPath = runtime + "/quillow-ax";
    const Outcome granted = testing::runProcess(QUILLOW_SIM_BINARY, {"grant", QUILLOW_BINARY}, environment);
    EXPECT_EQ(granted.status, 2);
    EXPECT_EQ(granted.err, "quillow-sim: the registry " + registryPath + " is not usable: " + what + "; " + remedy + "\n");
    const Outcome doctor = testing::runProcess(QUILLOW_BINARY, {"doctor"}, environment);
    EXPECT_EQ(doctor.status, 3) << doctor.err;
    const Json report = Json::parse(doctor.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << doctor.out;
    EXPECT_TRUE(report["checks"][0]["hint"].get<std::string>().starts_with(
        "The registry " + registryPath + " is not usable: " + what + "; " + remedy +
        ", then run quillow-sim grant with the path of this quillow executable."))
        << report["checks"][0]["hint"];
    chmod(registry.runtimeDir().c_str(), 0700);
  }
}

TEST(SimMessages, AScenarioThatCannotBeReadSaysWhy) {
  const Registry registry;
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {registry.file("missing.json"), "No such file or directory"},
      {registry.runtimeDir(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome =
        testing::runProcess(QUILLOW_SIM_BINARY, {"--scenario", c.path}, {registry.environment(), -1, 10});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "quillow-sim: cannot read the scenario " + c.path + ": " + c.reason + "\n");
  }
}

TEST(SimMessages, HelpPrintsTheUsageAndSucceeds) {
  for (const char* word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    const Outcome outcome = testing::runProcess(QUILLOW_SIM_BINARY, {word});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out.starts_with("usage: quillow-sim [--bundle-id ID] [--scenario FILE]")) << outcome.out;
    EXPECT_NE(outcome.out.find("man quillow-sim"), std::string::npos) << outcome.out;
  }
}

}  // namespace
}  // namespace quillow
