/*
 * Runs whole command lines against an in-memory browser and judges them by exit status, printed
 * JSON and the operations the tree recorded. A test arranges windows and menu entries through
 * `model`, scripts refusals or hooks changes onto reads and presses of `tree`, then calls `run`.
 * Since the browser changes at a chosen read or press and not at a moment in time, polling is
 * checked by counting reads. The failure statuses expected here are 1 for a refused operation, 2
 * for a browser that is not running, 3 for missing permission, 4 for something not found and 5 for
 * a timeout.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "commands/table.h"
#include "platform/memory/memory_tree.h"
#include "sim/browser_tree.h"
#include "support/command_runner.h"
#include "support/expect_failure.h"
#include "support/memory_browser.h"

namespace quillow {
namespace {

using ax::MemoryTree;
using sim::BrowserTree;
using testing::expectFailure;
using Operation = MemoryTree::Operation;
using NodeId = MemoryTree::NodeId;
using Json = nlohmann::json;

// A browser with a Personal (default) and a Work profile, registered as the running Safari.
class CommandsTest : public ::testing::Test, protected testing::MemoryBrowser {
 protected:
  // The second argument is the process id the browser is launched under; doctor's fixture passes
  // 42 there and reads it back as "pid".
  CommandsTest() : MemoryBrowser({}, 100) {
    // The order of these two calls is the order in which the entries are listed, so an entry that
    // a test adds later comes at index 2.
    personal = model.addProfileEntry("NewPersonalWindow?isDefaultProfile=true");
    // The space is percent-encoded in the identifier. Commands take the identifier in this form,
    // while the listed profile name is decoded to "Work Stuff".
    work = model.addProfileEntry("NewWork%20StuffWindow?isDefaultProfile=false");
  }

  // From the `after`-th read of "AXWindows" after it is installed, `change` has happened.
  void onWindowsRead(int after, std::function<void()> change) {
    // The counter lives on the heap because the hook outlives this call, and because a lambda that
    // is not mutable can change what a captured pointer points to but not a captured int.
    auto reads = std::make_shared<int>(0);
    tree->onRead(model.application(), "AXWindows", [=, this](MemoryTree&) {
      // The hook runs before the read is answered, so the read numbered `after` already sees the
      // change. The test for equality lets `change` run once.
      if (++*reads == after) {
        change();
        // Removing the hook comes last: it may release this closure, and nothing captured is used
        // after it.
        tree->onRead(model.application(), "AXWindows", nullptr);
      }
    });
  }

  // Kept so that tests can script a press on one particular entry and tell from performedAt()
  // which entry was pressed.
  NodeId personal = 0;
  NodeId work = 0;
};

// Without the permission, even a bundle id that is not running gives 3 and not 2, so trust is
// checked first. With it, the missing browser gives 2 before any window is looked for.
TEST_F(CommandsTest, TrustAndRunningChecksComeFirst) {
  platform.trusted = false;
  expectFailure(run({"windows"}), 3);
  expectFailure(run({"raise", "A", "--bundle-id", "org.example.none"}), 3);
  platform.trusted = true;
  expectFailure(run({"windows", "--bundle-id", "org.example.none"}), 2);
  // An empty bundle id is looked up as given and does not fall back to the default browser.
  expectFailure(run({"new-window-menu-items", "--bundle-id", ""}), 2);
  EXPECT_TRUE(performedAt().empty());
}

// Both processes share one bundle id, and each tree holds a differently named window, so the UUID
// printed tells which process was asked. The command's --timeout of 9000 must not leak into the
// messaging timeout, which stays at one second.
TEST_F(CommandsTest, FirstInstanceIsUsedWithAOneSecondMessagingTimeout) {
  auto other = MemoryTree::create();
  BrowserTree second(other);
  second.addWindow({.uuid = "SECOND"});
  ax::MemoryPlatform two;
  two.launch("com.apple.Safari", 1, tree);
  two.launch("com.apple.Safari", 2, other);
  model.addWindow({.uuid = "FIRST"});
  const auto result = testing::runCommand(two, {"windows", "--timeout", "9000"});
  EXPECT_EQ(Json::parse(result.out)[0]["uuid"], "FIRST");
  EXPECT_EQ(two.messagingTimeout, 1.0f);  // for the whole process
  // The listing had to read this tree, yet the timeout is its only record: plain reads are counted
  // by readCount and do not appear in records().
  ASSERT_EQ(tree->records().size(), 1u);
  EXPECT_EQ(tree->records()[0].operation, Operation::messagingTimeout);
  // The tree keeps the timeout as text, so the expected text is built with std::to_string and not
  // spelled out in digits.
  EXPECT_EQ(tree->records()[0].value, ax::IdValue(ax::OtherValue{std::to_string(1.0f)}));
}

// Having no windows is an empty array and not a failure. Window D has a UUID in its identifier but
// not the Safari window prefix, so it is left out. A and C are both listed as main: each flag is
// reported as read, without picking one.
TEST_F(CommandsTest, WindowsListsUuidsAndMainFlags) {
  EXPECT_EQ(run({"windows"}).out, "[]\n");
  model.addWindow({.uuid = "A", .main = true});
  const auto b = model.addWindow({.uuid = "B"});
  model.addWindow({.uuid = "C", .main = true});
  model.addWindow({.uuid = "D", .identifier = "Other?UUID=D"});
  // A main flag that holds text and not a boolean counts as false, and the window is still listed.
  tree->set(b.window, "AXMain", std::string("yes"));
  const auto result = run({"windows"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Json::parse(result.out), Json::parse(R"([{"uuid":"A","isMain":true},{"uuid":"B","isMain":false},
                                                     {"uuid":"C","isMain":true}])"));
}

// A UUID that is not valid UTF-8 is listed repaired, and that is the name the window goes by.
TEST_F(CommandsTest, TextThatIsNotUtf8IsListedRepaired) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "B" is
  // one.
  const auto w = model.addWindow({.uuid = "A\xFF" "B", .main = true});
  // The byte C3 opens a two-byte sequence that "W" cannot continue, so only that byte is replaced
  // and "Window" survives. The profile name, the part between "New" and "Window", is then the
  // replacement character alone.
  model.addProfileEntry("New\xC3Window?isDefaultProfile=true");
  const auto windows = run({"windows"});
  EXPECT_EQ(windows.status, 0) << windows.err;
  // The raw bytes are compared, so the repaired character must be written out as EF BF BD and not
  // as a JSON escape.
  EXPECT_EQ(windows.out, "[{\"uuid\":\"A\xEF\xBF\xBD" "B\",\"isMain\":true}]\n");
  const auto entries = run({"new-window-menu-items"});
  EXPECT_EQ(entries.status, 0) << entries.err;
  EXPECT_EQ(Json::parse(entries.out)[2],
            (Json{{"identifier", "New\xEF\xBF\xBDWindow?isDefaultProfile=true"}, {"profileName", "\xEF\xBF\xBD"},
                  {"isDefaultProfile", true}}));
  // The lookup compares against the repaired UUID, so text copied from the listing finds the
  // window.
  EXPECT_EQ(run({"raise", "A\xEF\xBF\xBD" "B"}).status, 0);
  EXPECT_EQ(performedAt(), (std::vector<std::string>{at(w.window, "AXMain"), at(w.window, "AXRaise")}));
}

// The window is already main, and AXMain is written all the same.
TEST_F(CommandsTest, RaiseSetsMainThenRaises) {
  const auto w = model.addWindow({.uuid = "A", .main = true});
  const auto result = run({"raise", "A"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "{}\n");
  EXPECT_EQ(performedAt(), (std::vector<std::string>{at(w.window, "AXMain"), at(w.window, "AXRaise")}));
  // Record 0 is the messaging timeout set at the start of the run, which puts the AXMain write at
  // index 1.
  EXPECT_EQ(tree->records()[1].value, ax::IdValue(true));
}

// Only the raise decides the outcome: a refused AXMain write still prints the empty object with
// nothing reported, while a refused AXRaise gives status 1. UUIDs are compared with case, so "a"
// does not find window "A".
TEST_F(CommandsTest, RaiseIgnoresARefusedMainButNotARefusedRaise) {
  const auto w = model.addWindow({.uuid = "A"});
  tree->script(w.window, Operation::write, "AXMain", ax::status::failure);
  EXPECT_EQ(run({"raise", "A"}).out, "{}\n");
  tree->script(w.window, Operation::action, "AXRaise", ax::status::actionUnsupported);
  expectFailure(run({"raise", "A"}), 1);
  expectFailure(run({"raise", "a"}), 4);
}

TEST_F(CommandsTest, NewWindowMenuItemsPrintsEveryEntry) {
  const auto result = run({"new-window-menu-items"});
  EXPECT_EQ(Json::parse(result.out), Json::parse(R"([
      {"identifier":"NewPersonalWindow?isDefaultProfile=true","profileName":"Personal","isDefaultProfile":true},
      {"identifier":"NewWork%20StuffWindow?isDefaultProfile=false","profileName":"Work Stuff","isDefaultProfile":false}])"));
  // A browser without a menu bar has no entries, which is printed as an empty array and not
  // reported as a failure.
  BrowserTree empty(MemoryTree::create(), {.hasMenuBar = false});
  ax::MemoryPlatform bare;
  bare.launch("com.apple.Safari", 1, empty.tree().shared_from_this());
  EXPECT_EQ(testing::runCommand(bare, {"new-window-menu-items"}).out, "[]\n");
}

TEST_F(CommandsTest, NewWindowPressesTheEntryAndReportsTheNewWindow) {
  // Every window open before is known as old, not only the front one.
  model.addWindow({.uuid = "FRONT", .main = true});
  model.addWindow({.uuid = "OLD"});
  // The hook on AXWindows is installed during the press, so the read that collected the known
  // windows is already over and is not counted. Of the reads that follow, the first two show only
  // FRONT and OLD, and the third shows NEW.
  tree->onAction(work, "AXPress", [&](MemoryTree&, NodeId) {
    // The window shows up on the third poll, listed after the old ones.
    onWindowsRead(3, [&] { model.addWindow({.uuid = "NEW"}); });
    return ax::status::success;
  });
  const auto result = run({"new-window", "NewWork%20StuffWindow?isDefaultProfile=false"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "{\"uuid\":\"NEW\"}\n");
  EXPECT_EQ(performedAt(), std::vector<std::string>{at(work, "AXPress")});
  EXPECT_EQ(tree->readCount(model.application(), "AXWindows"), 4);  // known set + three tries
}

// X is added before Y, but Y is put ahead in the list, so the answer follows the order of the list
// and not the order of creation.
TEST_F(CommandsTest, NewWindowReportsTheFirstNewWindowListed) {
  model.addWindow({.uuid = "OLD"});
  tree->onAction(personal, "AXPress", [&](MemoryTree&, NodeId) {
    model.makeMain(model.windows()[0]);  // an old window moving to the front is not new
    model.addWindow({.uuid = "X"});
    model.addWindow({.uuid = "Y"}, true);
    return ax::status::success;
  });
  EXPECT_EQ(run({"new-window", "NewPersonalWindow?isDefaultProfile=true"}).out, "{\"uuid\":\"Y\"}\n");
}

// With an empty known set, whichever window appears counts as new.
TEST_F(CommandsTest, NewWindowWithoutEarlierWindowsReportsTheFirst) {
  tree->onAction(personal, "AXPress", [&](MemoryTree&, NodeId) {
    model.addWindow({.uuid = "ONLY"});
    return ax::status::success;
  });
  EXPECT_EQ(run({"new-window", "NewPersonalWindow?isDefaultProfile=true"}).out, "{\"uuid\":\"ONLY\"}\n");
}

TEST_F(CommandsTest, NewWindowNotFoundPressesNothing) {
  // None of these is a full, case-exact identifier: a profile name, an identifier cut before its
  // query, one with different case, and an empty text.
  for (const char* argument : {"Personal", "NewPersonalWindow", "NewPersonalWindow?isDefaultProfile=TRUE", ""}) {
    SCOPED_TRACE(argument);
    expectFailure(run({"new-window", argument}), 4);
  }
  EXPECT_TRUE(performedAt().empty());
}

// The duplicate is a separate node with the same identifier, so the node in performedAt() shows
// that the first one listed was pressed.
TEST_F(CommandsTest, NewWindowPressesTheFirstOfDuplicates) {
  model.addProfileEntry("NewPersonalWindow?isDefaultProfile=true");  // the duplicate
  tree->onAction(personal, "AXPress", [&](MemoryTree&, NodeId) {
    model.addWindow({.uuid = "N"});
    return ax::status::success;
  });
  run({"new-window", "NewPersonalWindow?isDefaultProfile=true"});
  EXPECT_EQ(performedAt(), std::vector<std::string>{at(personal, "AXPress")});
}

TEST_F(CommandsTest, NewWindowRefusedPressFails) {
  tree->script(personal, Operation::action, "AXPress", ax::status::actionUnsupported);
  expectFailure(run({"new-window", "NewPersonalWindow?isDefaultProfile=true"}), 1);
  // The single read is the one that collects the known windows before the press; a refused press
  // ends the run without polling.
  EXPECT_EQ(tree->readCount(model.application(), "AXWindows"), 1);  // no waiting
}

// A negative timeout is accepted and behaves like zero. Even then the list is tried once after the
// press, so each run makes two reads: the known set and that one try.
TEST_F(CommandsTest, NewWindowTimesOutAfterExactlyOneTryWithZeroTimeout) {
  for (const char* timeout : {"0", "-5"}) {
    // Read counts add up over the runs of one test, so each round measures the difference.
    const int before = tree->readCount(model.application(), "AXWindows");
    expectFailure(run({"new-window", "NewPersonalWindow?isDefaultProfile=true", "--timeout", timeout}), 5);
    EXPECT_EQ(tree->readCount(model.application(), "AXWindows") - before, 2);
  }
}

// The window that opens has the Safari identifier but no UUID. There is nothing to report it by,
// so the command goes on waiting until its 120 ms are over.
TEST_F(CommandsTest, NewWindowNeverReportsAWindowWithoutUuid) {
  tree->onAction(personal, "AXPress", [&](MemoryTree&, NodeId) {
    model.addWindow({.uuid = "", .identifier = "SafariWindow"});
    return ax::status::success;
  });
  expectFailure(run({"new-window", "NewPersonalWindow?isDefaultProfile=true", "--timeout", "120"}), 5);
}

TEST_F(CommandsTest, NewTabWaitsForTheCountToGrow) {
  const auto w = model.addWindow({.uuid = "A", .tabs = 3});
  tree->onAction(model.newTabItem, "AXPress", [&](MemoryTree&, NodeId) {
    // Installed during the press, so the baseline read of 3 tabs is not counted. The first try
    // still reads 3; the second adds the tab before it is answered, reads 4 and ends the wait.
    auto reads = std::make_shared<int>(0);
    tree->onRead(w.tabBar, "AXChildren", [=, this](MemoryTree&) {
      if (++*reads == 2) model.addTab(w);
    });
    return ax::status::success;
  });
  const auto result = run({"new-tab", "A"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "{}\n");
  EXPECT_EQ(performedAt(), std::vector<std::string>{at(model.newTabItem, "AXPress")});
  EXPECT_EQ(tree->readCount(w.tabBar, "AXChildren"), 3);  // baseline + two tries
}

// The baseline is at least 1. From an empty bar, one added button makes 1, which is not more than
// 1, so the run times out with 5; two buttons make 2 and the run succeeds.
TEST_F(CommandsTest, NewTabCountsAnEmptyTabBarAsOneTab) {
  // With no buttons listed before the press, one listed button is still the one tab.
  for (int added : {1, 2}) {
    SCOPED_TRACE(added);
    const std::string uuid = added == 1 ? "ONE" : "TWO";
    const auto w = model.addWindow({.uuid = uuid, .tabs = 0});
    // The window and the number are captured by value because the hook stays installed on the
    // shared menu item after this round's locals are gone.
    tree->onAction(model.newTabItem, "AXPress", [&, w, added](MemoryTree&, NodeId) {
      for (int i = 0; i < added; ++i) model.addTab(w);
      return ax::status::success;
    });
    EXPECT_EQ(run({"new-tab", uuid, "--timeout", "0"}).status, added == 1 ? 5 : 0);
  }
}

// The press succeeds, but the tab opens in window A. Only the count of the window asked for
// matters, so B never grows and the wait ends with 5.
TEST_F(CommandsTest, NewTabTimesOutWhenAnotherWindowGetsTheTab) {
  const auto a = model.addWindow({.uuid = "A", .main = true});
  model.addWindow({.uuid = "B"});
  tree->onAction(model.newTabItem, "AXPress", [&](MemoryTree&, NodeId) {
    model.addTab(a);
    return ax::status::success;
  });
  expectFailure(run({"new-tab", "B", "--timeout", "100"}), 5);
}

TEST_F(CommandsTest, NewTabFailures) {
  model.addWindow({.uuid = "A"});
  expectFailure(run({"new-tab", "Z"}), 4);
  // The window is looked up first: an unknown UUID fails before the menu bar is read.
  EXPECT_EQ(tree->readCount(model.application(), "AXMenuBar"), 0);
  tree->script(model.newTabItem, Operation::action, "AXPress", ax::status::actionUnsupported);
  expectFailure(run({"new-tab", "A"}), 1);
  // The identifier must match in full; starting with "NewTab" is not enough.
  tree->set(model.newTabItem, "AXIdentifier", std::string("NewTabX"));
  expectFailure(run({"new-tab", "A"}), 4);

  BrowserTree noMenuBar(MemoryTree::create(), {.hasMenuBar = false});
  noMenuBar.addWindow({.uuid = "A"});
  ax::MemoryPlatform bare;
  bare.launch("com.apple.Safari", 1, noMenuBar.tree().shared_from_this());
  expectFailure(testing::runCommand(bare, {"new-tab", "A"}), 4);
}

TEST_F(CommandsTest, NewTabItemDeeperThanThreeLevelsIsNotFound) {
  model.addWindow({.uuid = "A"});
  // The usual item is renamed so that the only "NewTab" left is the one added a level below it,
  // just out of the search's reach.
  tree->set(model.newTabItem, "AXIdentifier", std::string("other"));
  const auto deeper = tree->add({{"AXIdentifier", std::string("NewTab")}});
  tree->append(model.newTabItem, deeper);
  expectFailure(run({"new-tab", "A"}), 4);
}

TEST_F(CommandsTest, LoadUrlFocusesWritesAndConfirms) {
  const auto w = model.addWindow({.uuid = "A"});
  // A refused focus does not stop the command: the value is still written and confirmed for each
  // text, the empty one included.
  tree->script(w.addressField, Operation::write, "AXFocused", ax::status::failure);
  for (const char* text : {"https://example.com/a?b=c", "", "two search words"}) {
    const auto result = run({"load-url", "A", text});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "{}\n");
    EXPECT_EQ(tree->records().back().name, "AXConfirm");
    EXPECT_EQ(*tree->get(w.addressField, "AXValue"), ax::IdValue(std::string(text)));
  }
  // performedAt() gathers the operations of all three runs, and its first three belong to the
  // first text. The refused focus write is listed too.
  EXPECT_EQ(performedAt()[0], at(w.addressField, "AXFocused"));
  EXPECT_EQ(performedAt()[1], at(w.addressField, "AXValue"));
  EXPECT_EQ(performedAt()[2], at(w.addressField, "AXConfirm"));
}

// An unknown window and a window without an address field both count as not found. A refused
// confirm or value write gives 1, since unlike the focus they are needed for the page to load.
TEST_F(CommandsTest, LoadUrlFailures) {
  const auto w = model.addWindow({.uuid = "A"});
  model.addWindow({.uuid = "NOFIELD", .hasAddressField = false});
  expectFailure(run({"load-url", "Z", "x"}), 4);
  expectFailure(run({"load-url", "NOFIELD", "x"}), 4);
  tree->script(w.addressField, Operation::action, "AXConfirm", ax::status::actionUnsupported);
  expectFailure(run({"load-url", "A", "x"}), 1);
  tree->script(w.addressField, Operation::write, "AXValue", ax::status::attributeUnsupported);
  // Both refusals end with status 1, so the count of operations is what shows that the run stopped
  // at the value write.
  const auto before = performedAt().size();
  expectFailure(run({"load-url", "A", "x"}), 1);
  EXPECT_EQ(performedAt().size() - before, 2u);  // focus and value, no confirm
}

// A window is blank with at most one tab and an address that is empty, absent or not text. A
// single space is an address, as nothing is trimmed. Whatever prevents closing, be it a missing
// field, a missing button or a refused press, is reported as false with status 0.
TEST_F(CommandsTest, CloseWindowIfBlank) {
  struct Case {
    const char* name;
    BrowserTree::WindowOptions window;
    // Applied after the window is built, for states that the window options cannot express;
    // nullptr leaves the window as it is.
    std::function<void(MemoryTree&, const BrowserTree::Window&)> change;
    bool closed;
  };
  const Case cases[] = {
      {"blank", {.tabs = 1}, nullptr, true},
      {"no tab buttons", {.tabs = 0}, nullptr, true},
      {"no AXValue", {}, [](MemoryTree& t, const auto& w) { t.erase(w.addressField, "AXValue"); }, true},
      {"AXValue not text", {}, [](MemoryTree& t, const auto& w) { t.set(w.addressField, "AXValue", true); }, true},
      {"two tabs", {.tabs = 2}, nullptr, false},
      {"address shown", {.tabs = 0, .address = "https://example.com"}, nullptr, false},
      {"single space", {.address = " "}, nullptr, false},
      {"no field", {.hasAddressField = false}, nullptr, false},
      {"no close button", {.hasCloseButton = false}, nullptr, false},
      {"close refused",
       {},
       [](MemoryTree& t, const auto& w) {
         t.script(w.closeButton, Operation::action, "AXPress", ax::status::actionUnsupported);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = c.window;
    // The case name doubles as the UUID, so each run finds its own window although the rounds
    // share one browser.
    options.uuid = c.name;
    const auto w = model.addWindow(options);
    // Calling an empty std::function would throw, so the cases without a change are skipped.
    if (c.change) c.change(*tree, w);
    const auto result = run({"close-window-if-blank", c.name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.closed ? "{\"closed\":true}\n" : "{\"closed\":false}\n");
  }
}

// The tab count is tested first. Two tabs already settle the answer, so neither the address nor
// the close button is read. A window that does not exist is still a failure, not a false.
TEST_F(CommandsTest, CloseWindowIfBlankStopsAtTheFirstFailedTest) {
  const auto w = model.addWindow({.uuid = "A", .tabs = 2});
  run({"close-window-if-blank", "A"});
  EXPECT_EQ(tree->readCount(w.addressField, "AXValue"), 0);
  EXPECT_EQ(tree->readCount(w.window, "AXCloseButton"), 0);
  expectFailure(run({"close-window-if-blank", "B"}), 4);
  EXPECT_TRUE(performedAt().empty());
}

// help and version answer without the permission, a browser or a registry that answers, and
// whatever options follow, as long as their values are valid.
TEST_F(CommandsTest, HelpAndVersionNeedNeitherThePermissionNorTheBrowser) {
  platform.trusted = false;
  // A lookup that gives no answer would surface as a failure if one of these lines asked the
  // registry for the browser.
  platform.lookupStatus = ax::status::cannotComplete;
  const std::vector<std::vector<std::string_view>> lines = {
      {"help"}, {"--help"}, {"-h"}, {"version"}, {"--version"}, {"help", "--bundle-id", "org.example.none"},
      {"--version", "--timeout", "0"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line[0]);
    const auto result = run(line);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(Json::parse(result.out).empty());
  }
  EXPECT_EQ(run({"-h"}).out, run({"help"}).out);
  EXPECT_EQ(run({"--version"}).out, run({"version"}).out);
  // Not even the messaging timeout is set, neither on the tree nor for the process, so these
  // commands stop short of the setup that the others begin with.
  EXPECT_TRUE(tree->records().empty());
  EXPECT_FALSE(platform.messagingTimeout.has_value());
}

TEST_F(CommandsTest, HelpListsEveryCommandAndOptionWithItsSynopsis) {
  const Json help = Json::parse(run({"help"}).out);
  EXPECT_EQ(help["usage"], "quillow COMMAND [ARGUMENT...] [OPTION VALUE...]");
  std::vector<std::string> names;
  std::map<std::string, Json> byName;
  for (const Json& command : help["commands"]) {
    names.push_back(command["command"]);
    byName[command["command"]] = command;
  }
  // Names are compared in table order, so the help must list the commands as the table does, with
  // none left out or added.
  const auto table = commandNames();
  EXPECT_EQ(names, std::vector<std::string>(table.begin(), table.end()));
  const struct {
    const char* command;
    const char* synopsis;
    Json aliases;  // null: none listed
  } cases[] = {
      {"windows", "quillow windows [--bundle-id ID]", nullptr},
      {"new-window", "quillow new-window IDENTIFIER [--bundle-id ID] [--timeout MS]", nullptr},
      {"load-url", "quillow load-url UUID TEXT [--bundle-id ID] [--timeout MS]", nullptr},
      {"render-symbol", "quillow render-symbol NAME PATH [--size PIXELS] [--color RRGGBB] [--background RRGGBB]",
       nullptr},
      {"help", "quillow help", {"--help", "-h"}},
      {"version", "quillow version", {"--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Json& command = byName[c.command];
    EXPECT_EQ(command["synopsis"], c.synopsis);
    // A command without aliases must leave the member out; that is mapped to null here to match
    // the cases above.
    EXPECT_EQ(command.contains("aliases") ? command["aliases"] : Json(nullptr), c.aliases);
  }
  // Descriptions are checked for the whole table, while synopses are spelled out only for the
  // chosen cases.
  for (const Command& command : commandTable()) {
    EXPECT_EQ(byName[std::string(command.name)]["description"], command.description) << command.name;
  }
  std::vector<std::string> synopses;
  for (const Json& option : help["options"]) synopses.push_back(option["synopsis"]);
  EXPECT_EQ(synopses, (std::vector<std::string>{"--bundle-id ID", "--timeout MS", "--size PIXELS", "--color RRGGBB",
                                                "--background RRGGBB"}));
}

}  // namespace
}  // namespace quillow
