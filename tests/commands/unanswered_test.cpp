// A browser that is busy or slow: a read or an action that goes unanswered never turns into a
// wrong result, and nothing is pressed, written or closed on what was not seen.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/memory/memory_tree.h"
#include "sim/browser_tree.h"
#include "support/memory_browser.h"

namespace quillow {
namespace {

using ax::MemoryTree;
using sim::BrowserTree;
using Operation = MemoryTree::Operation;
using NodeId = MemoryTree::NodeId;

// The model files the profile entry under this identifier and new-window is given the same text,
// so the command finds the entry by it.
constexpr const char* kEntry = "NewPersonalWindow?isDefaultProfile=true";

// A browser with one profile entry, whose press opens window "NEW", and one main window "W".
struct Browser : testing::MemoryBrowser {
  // The members below are initialised before this body runs, so the entry is already valid here.
  // The handler keeps a pointer to this object, which must therefore stay where it is. It adds the
  // window before it reports success, so the first read after the press can already see it.
  Browser() {
    tree->onAction(entry, "AXPress", [this](MemoryTree&, NodeId) {
      model.addWindow({.uuid = "NEW"});
      return ax::status::success;
    });
  }

  NodeId entry = model.addProfileEntry(kEntry);
  BrowserTree::Window window = model.addWindow({.uuid = "W", .main = true});
};

// A read that goes unanswered, and an action that must be seen done: the command ends with
// timedOut, and nothing was pressed, written or closed on what was not seen.
TEST(Unanswered, EndsInTimedOutAndNothingUnseenIsActedOn) {
  using Names = std::vector<std::string>;
  // `silence` runs on a fresh browser before the command and sets what goes wrong. `performed` is
  // the whole list of actions and writes expected, in order, so one too many fails the case just
  // as one too few does.
  struct Case {
    const char* name;
    std::vector<std::string_view> commandLine;
    std::function<void(Browser&)> silence;
    Names performed;
  };
  // The cases come in two kinds. First those that silence a read: they expect no action at all,
  // since each of those reads comes before the command acts. Then those where an action or a write
  // fails: the failed one is itself recorded and ends the list. When writing AXValue fails, for
  // example, load-url stops at AXFocused, AXValue and sends no AXConfirm.
  const Case cases[] = {
      {"windows: the list", {"windows"}, [](Browser& b) { b.quiet(b.model.application(), "AXWindows"); }, {}},
      {"windows: an identifier", {"windows"}, [](Browser& b) { b.quietIdentifier(b.window.window); }, {}},
      {"windows: a main flag", {"windows"}, [](Browser& b) { b.quiet(b.window.window, "AXMain"); }, {}},
      {"menu items: the submenu", {"new-window-menu-items"}, [](Browser& b) { b.quiet(b.model.submenu, "AXChildren"); }, {}},
      {"menu items: the submenu item", {"new-window-menu-items"}, [](Browser& b) { b.quiet(b.model.submenuItem, "AXChildren"); }, {}},
      {"new-window: the submenu item", {"new-window", kEntry}, [](Browser& b) { b.quiet(b.model.submenuItem, "AXChildren"); }, {}},
      {"new-window: the menus", {"new-window", kEntry}, [](Browser& b) { b.quiet(b.model.menuBar, "AXChildren"); }, {}},
      {"new-window: the windows before", {"new-window", kEntry}, [](Browser& b) { b.quietIdentifier(b.window.window); }, {}},
      {"raise: the window", {"raise", "W"}, [](Browser& b) { b.quietIdentifier(b.window.window); }, {}},
      {"new-tab: the menu bar", {"new-tab", "W"}, [](Browser& b) { b.quiet(b.model.application(), "AXMenuBar"); }, {}},
      {"new-tab: the menus", {"new-tab", "W"}, [](Browser& b) { b.quiet(b.model.menuBar, "AXChildren"); }, {}},
      {"new-tab: the tabs before", {"new-tab", "W"}, [](Browser& b) { b.quiet(b.window.tabBar, "AXChildren"); }, {}},
      {"load-url: the field", {"load-url", "W", "x"}, [](Browser& b) { b.quiet(b.window.window, "AXChildren"); }, {}},
      {"close: the tab bar", {"close-window-if-blank", "W"}, [](Browser& b) { b.quiet(b.window.tabBar, "AXChildren"); }, {}},
      {"close: the field", {"close-window-if-blank", "W"}, [](Browser& b) { b.quietIdentifier(b.window.addressField); }, {}},
      {"close: its value", {"close-window-if-blank", "W"}, [](Browser& b) { b.quiet(b.window.addressField, "AXValue"); }, {}},
      {"close: the button", {"close-window-if-blank", "W"}, [](Browser& b) { b.quiet(b.window.window, "AXCloseButton"); }, {}},
      {"raise",
       {"raise", "W"},
       [](Browser& b) { b.tree->script(b.window.window, Operation::action, "AXRaise", ax::status::cannotComplete); },
       {"AXMain", "AXRaise"}},
      {"the close button",
       {"close-window-if-blank", "W"},
       [](Browser& b) { b.tree->script(b.window.closeButton, Operation::action, "AXPress", ax::status::failure); },
       {"AXPress"}},
      {"the field's value",
       {"load-url", "W", "x"},
       [](Browser& b) { b.tree->script(b.window.addressField, Operation::write, "AXValue", ax::status::cannotComplete); },
       {"AXFocused", "AXValue"}},
      {"the confirmation",
       {"load-url", "W", "x"},
       [](Browser& b) { b.tree->script(b.window.addressField, Operation::action, "AXConfirm", ax::status::failure); },
       {"AXFocused", "AXValue", "AXConfirm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new browser for each case, so that neither a silence nor a recorded action carries over
    // into the next.
    Browser browser;
    c.silence(browser);
    const auto result = browser.run(c.commandLine);
    EXPECT_EQ(result.status, 5);
    // No partial result either: when one window withholds its main flag, the list is not printed
    // without it.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(browser.performed(), c.performed);
  }
}

// The status apiDisabled ends a command with 3 whether a read or an action meets it, and so is
// kept apart from the 5 of an unanswered call.
TEST(Unanswered, AWithdrawnPermissionEndsWithNotTrusted) {
  Browser browser;
  browser.quiet(browser.window.tabBar, "AXChildren", ax::status::apiDisabled);
  const auto result = browser.run({"close-window-if-blank", "W"});
  EXPECT_EQ(result.status, 3);
  // Checked before the raise below, which may add its own entries to the same record.
  EXPECT_TRUE(browser.performed().empty());
  browser.tree->script(browser.window.window, Operation::action, "AXRaise", ax::status::apiDisabled);
  EXPECT_EQ(browser.run({"raise", "W"}).status, 3);
}

// With W answering and OTHER silent, finding W needs no answer from OTHER. MISSING matches nothing
// that answered, but OTHER could still be it, so the command says timedOut and does not claim that
// there is no such window.
TEST(Unanswered, AWindowThatDoesNotAnswerIsNotFoundButNotAbsentEither) {
  Browser browser;
  const auto other = browser.model.addWindow({.uuid = "OTHER"});
  browser.quietIdentifier(other.window);
  EXPECT_EQ(browser.run({"raise", "W"}).status, 0);        // found among those that answered
  EXPECT_EQ(browser.run({"raise", "MISSING"}).status, 5);  // it may be the silent one
}

// An unanswered press often went through: the wait decides, as it does for an answered one.
TEST(Unanswered, APressThatGoesUnansweredGoesOnToTheWait) {
  Browser browser;
  // Unlike the handler set by the constructor, this one opens the window and then reports
  // cannotComplete. Were that status taken as final, the command would fail although its window is
  // there.
  browser.tree->onAction(browser.entry, "AXPress", [&](MemoryTree&, NodeId) {
    browser.model.addWindow({.uuid = "NEW"});
    return ax::status::cannotComplete;
  });
  EXPECT_EQ(browser.run({"new-window", kEntry}).out, "{\"uuid\":\"NEW\"}\n");
  browser.tree->onAction(browser.model.newTabItem, "AXPress", [&](MemoryTree&, NodeId) {
    browser.model.addTab(browser.window);
    return ax::status::failure;
  });
  EXPECT_EQ(browser.run({"new-tab", "W"}).out, "{}\n");
  // The same status, but no tab is added. The wait finds no change and runs out, so a short
  // timeout of 100 ms keeps the test quick.
  browser.tree->onAction(browser.model.newTabItem, "AXPress", [&](MemoryTree&, NodeId) { return ax::status::cannotComplete; });
  EXPECT_EQ(browser.run({"new-tab", "W", "--timeout", "100"}).status, 5);  // nothing came of it
}

TEST(Unanswered, InsideAWaitNoAnswerMeansNotYet) {
  Browser browser;
  // The first two tries of the wait go unanswered; the window is there all along.
  auto tries = std::make_shared<int>(0);
  // The hook runs ahead of each read of AXWindows and sets the status that this read gets. Reads
  // before the press are let through and not counted, because `afterPress` is tested first and the
  // increment is then skipped. After the press, tries 1 and 2 get cannotComplete and try 3
  // succeeds.
  browser.tree->onRead(browser.model.application(), "AXWindows", [&, tries](MemoryTree& tree) {
    const bool afterPress = !browser.performed().empty();
    if (afterPress && ++*tries <= 2) {
      tree.script(browser.model.application(), Operation::read, "AXWindows", ax::status::cannotComplete);
    } else {
      tree.script(browser.model.application(), Operation::read, "AXWindows", ax::status::success);
    }
  });
  EXPECT_EQ(browser.run({"new-window", kEntry}).out, "{\"uuid\":\"NEW\"}\n");
  // Exactly three: two unanswered tries and the one that found the window. A smaller number would
  // mean that the wait had not gone through both silences.
  EXPECT_EQ(*tries, 3);

  // Tab buttons that go unanswered are not a count.
  Browser tabs;
  auto counted = std::make_shared<int>(0);
  // The read hook is set only once the press happens, so the count of tabs taken beforehand is
  // answered as usual. The first read afterwards is silent. The second adds the tab and is
  // answered, so the command sees one tab more than before.
  tabs.tree->onAction(tabs.model.newTabItem, "AXPress", [&, counted](MemoryTree&, NodeId) {
    tabs.tree->onRead(tabs.window.tabBar, "AXChildren", [&, counted](MemoryTree& tree) {
      if (++*counted == 2) {
        tree.script(tabs.window.tabBar, Operation::read, "AXChildren", ax::status::success);
        tabs.model.addTab(tabs.window);
      } else {
        tree.script(tabs.window.tabBar, Operation::read, "AXChildren", ax::status::cannotComplete);
      }
    });
    return ax::status::success;
  });
  EXPECT_EQ(tabs.run({"new-tab", "W"}).out, "{}\n");
  // Had the silent first read been taken as a changed count, the command would have ended after
  // one read.
  EXPECT_EQ(*counted, 2);
}

// The window opens during the press, but its identifier is silenced before the wait can first read
// it. Without the identifier the command can neither tell the window from those before nor print
// its uuid, so it waits out the 100 ms and ends with 5.
TEST(Unanswered, ANewWindowWhoseIdentifierDoesNotAnswerIsNotTakenAsNew) {
  Browser browser;
  browser.tree->onAction(browser.entry, "AXPress", [&](MemoryTree&, NodeId) {
    const auto silent = browser.model.addWindow({.uuid = "SILENT"}, true);
    browser.quietIdentifier(silent.window);
    return ax::status::success;
  });
  EXPECT_EQ(browser.run({"new-window", kEntry, "--timeout", "100"}).status, 5);
}

}  // namespace
}  // namespace quillow
