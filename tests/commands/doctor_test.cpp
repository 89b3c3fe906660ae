// doctor over the in-memory browser: each check as the commands see it, each problem on the
// check that met it, the run's status from the first problem, and nothing acted on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "ax/visit_budget.h"
#include "platform/memory/memory_tree.h"
#include "sim/browser_tree.h"
#include "support/command_runner.h"
#include "support/memory_browser.h"

namespace quillow {
namespace {

using ax::MemoryTree;
using sim::BrowserTree;
using Operation = MemoryTree::Operation;
using NodeId = MemoryTree::NodeId;
using Json = nlohmann::json;
using Names = std::vector<std::string>;

// The names in report order. Tests index the checks by position: 3 is newWindowEntries, 4
// newTabItem, 5 windows, 6 addressField, 7 tabBar and 8 closeButton.
const Names kAll = {"trusted",    "running", "menuBar",      "newWindowEntries", "newTabItem",
                    "windows",    "addressField", "tabBar",  "closeButton"};

// A running browser with two profile entries and a main window "W" behind a window "B".
struct Browser : testing::MemoryBrowser {
  // 42 is the process id that the running check must report as "pid".
  explicit Browser(sim::MenuOptions menus = {}) : MemoryBrowser(menus, 42) {
    model.addProfileEntry("NewPersonalWindow?isDefaultProfile=true");
    model.addProfileEntry("NewWorkWindow?isDefaultProfile=false");
    // B is added first and W is main, so a check that took the first window and not the main one
    // would name the wrong window.
    back = model.addWindow({.uuid = "B"});
    window = model.addWindow({.uuid = "W", .tabs = 2, .main = true});
  }

  // Runs doctor; its report, parsed, with the exit status.
  Json doctor(std::vector<std::string_view> arguments = {}) {
    // The command name goes in front, so callers pass only the options.
    arguments.insert(arguments.begin(), "doctor");
    const auto result = run(arguments);
    status = result.status;
    EXPECT_TRUE(!result.out.empty() && result.out.back() == '\n') << result.out;
    const Json report = Json::parse(result.out);
    // Every check: its name, ok, the time as a number; a problem and a hint exactly when not ok.
    bool healthy = true;
    for (const Json& check : report.at("checks")) {
      EXPECT_TRUE(check.at("ms").is_number() && check.at("ms").get<double>() >= 0) << check;
      // Ties the two members to `ok` in both directions: a failed check without a problem is as
      // wrong as a passed one with it.
      EXPECT_EQ(check.contains("problem"), !check.at("ok").get<bool>()) << check;
      EXPECT_EQ(check.contains("hint"), !check.at("ok").get<bool>()) << check;
      if (check.contains("hint")) {
        EXPECT_FALSE(check["hint"].get<std::string>().empty());
      }
      // Recomputed from the checks, so the report's own "healthy" must agree with them.
      healthy = healthy && check.at("ok").get<bool>();
    }
    EXPECT_EQ(report.at("healthy"), healthy);
    // Reads only.
    for (const auto& record : tree->records()) {
      // The tree keeps its records from run to run, so a second run on the same browser covers the
      // first one's again. Reads may appear here, but a write or an action fails the test.
      EXPECT_TRUE(record.operation == Operation::read || record.operation == Operation::messagingTimeout)
          << record.name;
    }
    return report;
  }

  // The checks listed, each as "name" when ok and "name:problem" when not.
  Names summary(const Json& report) {
    Names names;
    for (const Json& check : report.at("checks")) {
      names.push_back(check.at("check").get<std::string>() +
                      (check.contains("problem") ? ":" + check["problem"].get<std::string>() : ""));
    }
    return names;
  }

  BrowserTree::Window back;
  BrowserTree::Window window;
  // Starts at a value the tests never expect, so a status that was not set cannot pass for
  // success.
  int status = -1;
};

// The members of a check other than its name, ok and time.
Json members(Json check) {
  // The check is taken by value, so erasing leaves the caller's report whole. The time goes
  // because it differs from run to run.
  for (const char* common : {"check", "ok", "ms"}) check.erase(common);
  return check;
}

TEST(Doctor, AHealthyBrowserPassesEveryCheck) {
  Browser browser;
  // With a timeout of zero the checks still pass, so none of them depends on having time to wait.
  const Json report = browser.doctor({"--timeout", "0"});
  EXPECT_EQ(browser.status, 0);
  EXPECT_EQ(report.at("healthy"), true);
  EXPECT_EQ(browser.summary(report), kAll);
  // The entries line up with kAll. Json::object() is spelled out because empty braces would make
  // null, while a check stripped of its common members is an empty object. The counts are two
  // profile entries, two windows and the two tabs of W.
  const Json expected[] = {
      Json::object(),
      {{"pid", 42}},
      Json::object(),
      {{"count", 2}},
      Json::object(),
      {{"count", 2}},
      {{"window", "W"}},
      {{"window", "W"}, {"found", true}, {"count", 2}},
      {{"window", "W"}},
  };
  for (std::size_t i = 0; i < kAll.size(); ++i) EXPECT_EQ(members(report["checks"][i]), expected[i]) << kAll[i];
}

TEST(Doctor, TheWindowIsTheMainOneOrElseTheFirst) {
  Browser browser;
  // With no main window left, the choice falls to B, the first one listed.
  browser.tree->set(browser.window.window, "AXMain", false);
  EXPECT_EQ(browser.doctor()["checks"][6]["window"], "B");
  browser.tree->erase(browser.back.window, "AXMain");  // absent: not main
  browser.tree->set(browser.window.window, "AXMain", true);
  EXPECT_EQ(browser.doctor()["checks"][6]["window"], "W");
}

// Having no tab bar is a normal state and not a problem: the check passes, and "found" tells this
// zero apart from the count of a bar that is there.
TEST(Doctor, AWindowWithoutATabBarHasItsTabsCountedAsNone) {
  Browser browser;
  browser.tree->unlink(browser.window.window, browser.window.tabBar);
  const Json report = browser.doctor();
  EXPECT_EQ(browser.status, 0);
  EXPECT_EQ(members(report["checks"][7]), (Json{{"window", "W"}, {"found", false}, {"count", 0}}));
}

TEST(Doctor, AMenuBarWithoutNewWindowEntriesIsMissingThem) {
  Browser browser;
  // Only the submenu's item is cut from the File menu, so the menu bar and the New Tab item are
  // still found and a single check fails.
  browser.tree->unlink(browser.model.fileMenu, browser.model.submenuItem);
  const Json report = browser.doctor();
  EXPECT_EQ(browser.status, 4);
  Names checks = kAll;
  checks[3] = "newWindowEntries:missing";
  EXPECT_EQ(browser.summary(report), checks);
  // A failed check can still carry its data: the search was completed, and its count was 0.
  EXPECT_EQ(report["checks"][3]["count"], 0);
}

// Each of these two checks is needed by all that come after it. Without trust the list ends after
// one entry with status 3, and without a browser it ends after two with status 2. The hints must
// be the platform's own.
TEST(Doctor, WithoutPermissionOrBrowserOnlyTheChecksThatCouldBeMadeAreListed) {
  Browser browser;
  browser.platform.trusted = false;
  Json report = browser.doctor();
  EXPECT_EQ(browser.status, 3);
  EXPECT_EQ(browser.summary(report), Names{"trusted:notTrusted"});
  EXPECT_EQ(report["checks"][0]["hint"], browser.platform.trustHint());

  browser.platform.trusted = true;
  report = browser.doctor({"--bundle-id", "org.example.other"});
  EXPECT_EQ(browser.status, 2);
  EXPECT_EQ(browser.summary(report), (Names{"trusted", "running:notRunning"}));
  EXPECT_FALSE(report["checks"][1].contains("pid"));
  EXPECT_EQ(report["checks"][1]["hint"], browser.platform.runningHint("org.example.other"));
}

// A read that goes unanswered is reported on the check that made it; the others still run.
TEST(Doctor, AnUnansweredReadIsNoAnswerOnItsCheck) {
  struct Case {
    const char* name;
    std::function<void(Browser&)> silence;
    Names checks;
  };
  // Takes the list by value and returns it changed, so kAll and firstSix stay intact for the other
  // cases.
  const auto replaced = [](Names names, std::size_t at, const std::string& by) {
    names[at] = by;
    return names;
  };
  // The list ends at the windows check when that one fails, because the last three checks need a
  // window to look at.
  const Names firstSix(kAll.begin(), kAll.begin() + 6);
  // A silent menu bar fails three checks, as both menu searches start from it, but the window
  // checks go on. A silent main flag on B fails the windows check even though W is main.
  const Case cases[] = {
      {"the menu bar",
       [](Browser& b) { b.quiet(b.model.application(), "AXMenuBar"); },
       {"trusted", "running", "menuBar:noAnswer", "newWindowEntries:noAnswer", "newTabItem:noAnswer", "windows",
        "addressField", "tabBar", "closeButton"}},
      {"the submenu", [](Browser& b) { b.quiet(b.model.submenu, "AXChildren"); },
       replaced(kAll, 3, "newWindowEntries:noAnswer")},
      {"a menu the New Tab item could be in",
       [](Browser& b) {
         // With the New Tab item gone, the search goes on to a menu that does not answer. The item
         // could be in there, so the result is noAnswer and not missing.
         b.tree->unlink(b.model.fileMenu, b.model.newTabItem);
         const NodeId item = b.tree->add({{"AXRole", std::string("AXMenuBarItem")}});
         b.tree->append(b.model.menuBar, item);
         b.quiet(item, "AXChildren");
       },
       replaced(kAll, 4, "newTabItem:noAnswer")},
      {"the window list", [](Browser& b) { b.quiet(b.model.application(), "AXWindows"); },
       replaced(firstSix, 5, "windows:noAnswer")},
      {"a window's main flag", [](Browser& b) { b.quiet(b.back.window, "AXMain"); },
       replaced(firstSix, 5, "windows:noAnswer")},
      {"the address field",
       [](Browser& b) {
         b.quiet(b.window.addressField, "AXIdentifier");
         b.quiet(b.window.addressField, "");
       },
       replaced(kAll, 6, "addressField:noAnswer")},
      {"the tab bar", [](Browser& b) { b.quiet(b.window.tabBar, "AXChildren"); }, replaced(kAll, 7, "tabBar:noAnswer")},
      {"the close button", [](Browser& b) { b.quiet(b.window.window, "AXCloseButton"); },
       replaced(kAll, 8, "closeButton:noAnswer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser browser;
    c.silence(browser);
    const Json report = browser.doctor();
    EXPECT_EQ(browser.status, 5);
    EXPECT_EQ(browser.summary(report), c.checks);
  }
}

TEST(Doctor, TheStatusIsTheFirstProblems) {
  Browser browser;
  // The later check is missing its button, which alone would give 4, but the tab bar's noAnswer
  // comes first and gives 5. The second browser has the two kinds in the opposite order and gives
  // 4, so position decides and not the size of the status.
  browser.tree->erase(browser.window.window, "AXCloseButton");
  browser.quiet(browser.window.tabBar, "AXChildren");
  Json report = browser.doctor();
  EXPECT_EQ(browser.status, 5);
  EXPECT_EQ(browser.summary(report), (Names{"trusted", "running", "menuBar", "newWindowEntries", "newTabItem", "windows",
                                            "addressField", "tabBar:noAnswer", "closeButton:missing"}));
  // The time and the hint are copied from the report because they are not the point here. The rest
  // is compared as a whole, so a tab bar that did not answer may carry neither "found" nor
  // "count".
  EXPECT_EQ(report["checks"][7], (Json{{"check", "tabBar"}, {"ok", false}, {"ms", report["checks"][7]["ms"]},
                                       {"window", "W"}, {"problem", "noAnswer"}, {"hint", report["checks"][7]["hint"]}}));

  Browser other(sim::MenuOptions{.hasNewTabItem = false});
  other.quiet(other.window.window, "AXCloseButton");
  report = other.doctor();
  EXPECT_EQ(other.status, 4);
  EXPECT_EQ(other.summary(report)[4], "newTabItem:missing");
  EXPECT_EQ(other.summary(report)[8], "closeButton:noAnswer");
}

// A tree too large for a search, or for the whole run, ends the check that ran out with no
// answer and a hint that says so; the checks before it are as they were.
TEST(Doctor, TheCheckThatRunsOutOfItsBudgetSaysSo) {
  struct Case {
    const char* name;
    std::function<void(Browser&)> grow;
    Names checks;
    std::vector<std::size_t> overBudget;  // the checks whose hint tells of the budget
  };
  // Elements without children, put where a search looks before it finds what it looks for.
  const auto fill = [](Browser& b, NodeId parent, std::size_t count) {
    // Inserting at index 0 puts the new elements ahead of the existing children, so a search in
    // list order spends its visits on them first.
    for (std::size_t i = 0; i < count; ++i) b.tree->insert(parent, 0, b.tree->add({{"AXRole", std::string("AXStaticText")}}));
  };
  // In the first case only one search runs out, and the run has enough left for the later checks.
  // In the second the windows check fails as well, and the three checks that need a window are not
  // listed.
  const Case cases[] = {
      {"the address field behind more elements than a search reads",
       [&](Browser& b) { fill(b, b.tree->list(b.tree->list(b.window.window)[1])[0], ax::kMaxVisitsPerSearch); },
       {"trusted", "running", "menuBar", "newWindowEntries", "newTabItem", "windows", "addressField:noAnswer", "tabBar",
        "closeButton"},
       {6}},
      // Each of the two menu searches reads its whole budget, and the run's is spent.
      {"menus larger than the run reads",
       [&](Browser& b) { fill(b, b.model.fileMenu, ax::kMaxVisitsPerSearch); },
       {"trusted", "running", "menuBar", "newWindowEntries:noAnswer", "newTabItem:noAnswer", "windows:noAnswer"},
       {3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser browser;
    c.grow(browser);
    // Building the tree may have cost messages of its own, so only those sent from here on are
    // held against the limit for a run.
    const int before = browser.tree->messages();
    const Json report = browser.doctor();
    EXPECT_LE(browser.tree->messages() - before, static_cast<int>(ax::kMaxVisitsPerDoctorRun));
    EXPECT_EQ(browser.status, 5);
    EXPECT_EQ(browser.summary(report), c.checks);
    const Json& checks = report.at("checks");
    for (std::size_t i = 0; i < checks.size(); ++i) {
      // The hint is recognised by the search limit written out in digits. A passed check has no
      // hint and counts as empty text, so the comparison also catches a budget hint on a check
      // that should not have one.
      const bool said = checks[i].value("hint", "").find(std::to_string(ax::kMaxVisitsPerSearch)) != std::string::npos;
      EXPECT_EQ(said, std::find(c.overBudget.begin(), c.overBudget.end(), i) != c.overBudget.end()) << checks[i];
    }
  }
  // The plain hint of an unanswered read names no budget.
  Browser quiet;
  quiet.quiet(quiet.window.tabBar, "AXChildren");
  EXPECT_EQ(quiet.doctor()["checks"][7]["hint"],
            "The browser did not answer within one second; try again when it is less busy.");
}

TEST(Doctor, TextThatIsNotUtf8IsReportedRepaired) {
  Browser browser;
  // The identifier is set directly on the node, replacing the one built from the UUID "W". The
  // stray byte is repaired in the report and fails no check.
  browser.tree->set(browser.window.window, "AXIdentifier", std::string("SafariWindow?UUID=W\xFF"));
  const Json report = browser.doctor();
  EXPECT_EQ(browser.status, 0);
  EXPECT_EQ(browser.summary(report), kAll);
  EXPECT_EQ(report["checks"][6]["window"], "W\xEF\xBF\xBD");
}

TEST(Doctor, APermissionWithdrawnDuringTheRunEndsItWithNotTrusted) {
  Browser browser;
  browser.tree->script(browser.window.tabBar, Operation::read, "AXChildren", ax::status::apiDisabled);
  // The command is run directly because Browser::doctor parses the output as JSON, and here there
  // is none. Losing the permission halfway drops the whole report, including the checks already
  // made, and gives the same status 3 as having no permission at the start.
  const auto result = testing::runCommand(browser.platform, {"doctor"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace quillow
