// Firefox's model over an in-memory Firefox: where it finds each control, what it presses, and
// that it acts on the named window only once it has seen it ready.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/name_uuid.h"
#include "browser/firefox/model.h"
#include "support/expect_failure.h"
#include "support/firefox_tree.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::FirefoxTree;
using testing::expectFailure;
using Operation = ax::MemoryTree::Operation;

// Parses what a command printed. When the command failed, its error text is recorded and a null
// Json comes back, since parsing output that is not JSON would throw.
Json parsed(const testing::Outcome& outcome) {
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  return outcome.status == 0 ? Json::parse(outcome.out) : Json();
}

// The UUID a window published at `reference` is listed with.
std::string uuidOf(FirefoxTree& firefox, const FirefoxTree::Window& window) {
  const Json listed = parsed(firefox.run({"windows"}));
  const auto frames = firefox.frames();
  // The frame's position in frames() picks the entry in the listing, so both must share one order
  // and no earlier frame may be missing from the listing. A frame that is gone gives an index past
  // the end, on which at() throws.
  const auto at = std::find(frames.begin(), frames.end(), window.frame) - frames.begin();
  return listed.at(at).at("uuid");
}

TEST(FirefoxModel, IsTheModelOfTheApplicationThatCallsItselfFirefox) {
  // Casting the pointer gives null for another model, where casting the reference would throw.
  EXPECT_NE(dynamic_cast<const firefox::FirefoxModel*>(&modelFor({1, "Firefox"})), nullptr);
  // The name must match exactly: neither another case nor a longer name that begins with "Firefox"
  // will do.
  for (const std::string name : {"", "firefox", "Safari", "Firefox Nightly"}) {
    EXPECT_EQ(dynamic_cast<const firefox::FirefoxModel*>(&modelFor({1, name})), nullptr) << name;
  }
}

TEST(FirefoxModel, WindowsAreTheFramesNamedByAUuidOfWhereTheyLiveWithTheActiveOneMain) {
  FirefoxTree firefox;
  firefox.addWindow(":1.7/org/a11y/atspi/accessible/1");
  firefox.addWindow(":1.7/org/a11y/atspi/accessible/90", true);
  // Neither a dialog nor a window Firefox has not yet set up is a browser window.
  const auto dialog = firefox.tree->add({{"AXRole", std::string("dialog")}, {"AXReference", std::string(":1.7/d")}});
  firefox.tree->append(firefox.tree->root(), dialog, "AXWindows");
  firefox.addWindow(":1.7/org/a11y/atspi/accessible/120");
  // Index 2 is the window added just above, the third one; the dialog went straight into the tree.
  firefox.tree->set(firefox.windows[2].frame, "AXStale", true);

  // The scheme is the one the Chromium tests use, but the namespace bytes differ, so the same
  // reference gives a different UUID in each browser.
  const std::array<std::uint8_t, 16> space{0xbd, 0xd9, 0x91, 0x64, 0xd9, 0xcd, 0x45, 0x7e,
                                           0x88, 0x7e, 0x64, 0xc2, 0x39, 0x65, 0x34, 0x84};
  const Json expected{{{"uuid", nameBasedUuid(space, ":1.7/org/a11y/atspi/accessible/1")}, {"isMain", false}},
                      {{"uuid", nameBasedUuid(space, ":1.7/org/a11y/atspi/accessible/90")}, {"isMain", true}}};
  EXPECT_EQ(parsed(firefox.run({"windows"})), expected);
  // The same on every run; and what raise, new-tab and the rest find a window by.
  EXPECT_EQ(parsed(firefox.run({"windows"})), expected);
  // A UUID from the listing leads back to its frame: the first window was not active before and is
  // afterwards.
  EXPECT_EQ(parsed(firefox.run({"raise", expected[0]["uuid"].get<std::string>()})), Json::object());
  EXPECT_TRUE(firefox.isActive(firefox.windows[0].frame));
}

TEST(FirefoxModel, AWindowWhoseRoleOrStateGoesUnansweredIsNeverLeftOut) {
  for (const char* name : {"AXRole", "AXStale"}) {
    SCOPED_TRACE(name);
    FirefoxTree firefox;
    firefox.addWindow(":1.7/a", true);
    const auto hidden = firefox.addWindow(":1.7/b");
    // Asked for now, because the listing it relies on fails once the script below is in place.
    const std::string uuid = uuidOf(firefox, hidden);
    firefox.tree->script(hidden.frame, Operation::read, name, ax::status::cannotComplete);
    // In these tests status 5 goes with timedOut, 4 with notFound and 1 with failed.
    expectFailure(firefox.run({"windows"}), 5, "timedOut");
    expectFailure(firefox.run({"raise", uuid}), 5, "timedOut");
    // Not notFound, although no window has this UUID: while one frame goes unanswered, it could be
    // the one asked for.
    expectFailure(firefox.run({"raise", "NO-SUCH-WINDOW"}), 5, "timedOut");
  }
}

TEST(FirefoxModel, TheNewWindowEntriesComeFromTheFileMenuWhichIsOpenedToFillAndClosedAgain) {
  FirefoxTree firefox;
  const auto window = firefox.addWindow(":1.7/a", true);
  // Firefox's entries share the shape of profile entries: the identifier is the menu item's own,
  // and profileName holds its title.
  const Json entries = Json::parse(R"([
      {"identifier":"menu_newNavigator","profileName":"New Window","isDefaultProfile":true},
      {"identifier":"menu_newPrivateWindow","profileName":"New Private Window","isDefaultProfile":false}])");
  EXPECT_EQ(parsed(firefox.run({"new-window-menu-items"})), entries);
  // Opened with a click and closed with another, then the menu bar let go with a click on the
  // window: nothing left holding the keys.
  EXPECT_EQ(firefox.performed(), (std::vector<std::string>{FirefoxTree::at(window.fileMenu, "click"),
                                                           FirefoxTree::at(window.fileMenu, "click"),
                                                           FirefoxTree::at(window.frame, "click")}));
  EXPECT_EQ(*firefox.tree->get(window.fileMenu, "AXExpanded"), ax::IdValue(false));
  EXPECT_EQ(*firefox.tree->get(window.fileMenu, "AXMain"), ax::IdValue(false));
  // Filled now: read, nothing clicked.
  const auto before = firefox.performed().size();
  EXPECT_EQ(parsed(firefox.run({"new-window-menu-items"})), entries);
  EXPECT_EQ(firefox.performed().size(), before);
}

// Firefox fills the menu in steps: a menu that holds the first entry only is not yet the list.
TEST(FirefoxModel, AMenuFilledInStepsIsListedWhole) {
  FirefoxTree firefox;
  const auto window = firefox.addWindow(":1.7/a", true);
  ax::MemoryTree& tree = *firefox.tree;
  // Adds one entry to the file menu while the command is running. The handlers below hold it by
  // reference, so it has to outlive the run.
  const auto item = [&](const char* id, const char* name) {
    const auto node = tree.add({{"AXRole", std::string("menu item")}, {"AXIdentifier", std::string(id)},
                                {"AXTitle", std::string(name)}});
    tree.append(window.fileMenu, node);
    tree.set(node, "AXParent", ax::ElementId{window.fileMenu});
    return node;
  };
  // The first click finds the menu empty and adds "New Window"; the click that closes it again
  // finds an entry and adds nothing. The private entry appears on the third read of the first
  // one's title. The counter is shared, so it lives on in the read handler after this click
  // returns.
  tree.onAction(window.fileMenu, "click", [&, reads = std::make_shared<int>(0)](ax::MemoryTree& m, ax::MemoryTree::NodeId menu) {
    // Comparing with false gives the opposite value, so each click flips the menu: closed becomes
    // open, and open becomes closed.
    m.set(menu, "AXExpanded", *m.get(menu, "AXExpanded") == ax::IdValue(false));
    if (!m.list(menu).empty()) return ax::status::success;
    const auto first = item("menu_newNavigator", "New Window");
    // The private window's entry comes once the first has been looked at a few times.
    m.onRead(first, "AXTitle", [&, reads](ax::MemoryTree&) {
      // `==` and not `>=`: later reads of the title must not add the entry again.
      if (++*reads == 3) item("menu_newPrivateWindow", "New Private Window");
    });
    return ax::status::success;
  });
  // A list taken as soon as any entry showed would have size 1.
  EXPECT_EQ(parsed(firefox.run({"new-window-menu-items"})).size(), 2u);
}

TEST(FirefoxModel, AMenuThatNeverFillsTimesOutAndIsClosedAgain) {
  FirefoxTree firefox;
  const auto window = firefox.addWindow(":1.7/a", true);
  // The click is accepted, but no entry ever appears, so the wait can only end by running out.
  firefox.tree->onAction(window.fileMenu, "click", [](ax::MemoryTree&, ax::MemoryTree::NodeId) { return ax::status::success; });
  expectFailure(firefox.run({"new-window-menu-items", "--timeout", "100"}), 5, "timedOut");
  // The click on the window comes last on the failing path too, so a menu that stayed empty does
  // not keep the keyboard.
  EXPECT_EQ(firefox.performed().back(), FirefoxTree::at(window.frame, "click"));
  // An unanswered menu is no answer, not an empty list; nothing is opened.
  FirefoxTree quiet;
  const auto other = quiet.addWindow(":1.7/a", true);
  quiet.tree->script(other.fileMenu, Operation::read, "AXChildren", ax::status::cannotComplete);
  expectFailure(quiet.run({"new-window-menu-items"}), 5, "timedOut");
  // A menu taken for empty would have been clicked to fill it; no action at all shows that the
  // unanswered read stopped the command first.
  EXPECT_TRUE(quiet.performed().empty());
}

TEST(FirefoxModel, NewWindowClicksTheEntryAndReportsTheWindowItOpened) {
  FirefoxTree firefox;
  firefox.addWindow(":1.7/a", true);
  firefox.addWindow(":1.7/b");
  const Json opened = parsed(firefox.run({"new-window", "menu_newPrivateWindow"}));
  ASSERT_EQ(firefox.windows.size(), 3u);
  // The reported window is the third, which did not exist before the click, and not one of the two
  // that were open.
  EXPECT_EQ(opened.at("uuid"), uuidOf(firefox, firefox.windows[2]));
  // The entry is clicked in the menu of the first window, the active one.
  EXPECT_EQ(firefox.performed().back(), FirefoxTree::at(firefox.menuEntry(firefox.windows[0], "menu_newPrivateWindow"), "click"));
  // Entries are found by identifier: "New Window" is only a title, so it is notFound.
  expectFailure(firefox.run({"new-window", "New Window"}), 4, "notFound");
}

TEST(FirefoxModel, RaiseRaisesAWindowThatIsNotActiveAndWaitsUntilItIs) {
  FirefoxTree firefox;
  const auto active = firefox.addWindow(":1.7/a", true);
  const auto other = firefox.addWindow(":1.7/b");
  // Already active: nothing to do.
  EXPECT_EQ(parsed(firefox.run({"raise", uuidOf(firefox, active)})), Json::object());
  // Finding the UUID ran a listing as well, so this also shows that listing performs no action.
  EXPECT_TRUE(firefox.performed().empty());
  EXPECT_EQ(parsed(firefox.run({"raise", uuidOf(firefox, other)})), Json::object());
  EXPECT_EQ(firefox.performed(), std::vector<std::string>{FirefoxTree::at(other.frame, "AXRaise")});
  EXPECT_TRUE(firefox.isActive(other.frame));

  // A raise that does not make it active times out; a refused one fails.
  firefox.tree->onAction(active.frame, "AXRaise", [](ax::MemoryTree&, ax::MemoryTree::NodeId) { return ax::status::success; });
  expectFailure(firefox.run({"raise", uuidOf(firefox, active), "--timeout", "100"}), 5, "timedOut");
  // The scripted status goes ahead of the handler above. A refusal is a definite answer and ends
  // in "failed", where an accepted raise without effect ends in a timeout.
  firefox.tree->script(active.frame, Operation::action, "AXRaise", ax::status::actionUnsupported);
  expectFailure(firefox.run({"raise", uuidOf(firefox, active), "--timeout", "100"}), 1, "failed");
}

TEST(FirefoxModel, NewTabPressesTheNamedWindowsOwnButtonEvenWhenAnotherIsActive) {
  FirefoxTree firefox;
  firefox.addWindow(":1.7/a", true);
  // The last argument is the number of tabs: 2 before the command and 3 after it, while the active
  // window keeps its 1.
  const auto named = firefox.addWindow(":1.7/b", false, 2);
  EXPECT_EQ(parsed(firefox.run({"new-tab", uuidOf(firefox, named)})), Json::object());
  EXPECT_EQ(firefox.tabs(named).size(), 3u);
  EXPECT_EQ(firefox.tabs(firefox.windows[0]).size(), 1u);
  EXPECT_EQ(firefox.performed().back(), FirefoxTree::at(named.newTabButton, "press"));
}

TEST(FirefoxModel, LoadUrlTypesIntoTheNamedWindowOnlyOnceItIsActiveAndItsFieldHasTheFocus) {
  FirefoxTree firefox;
  firefox.addWindow(":1.7/a", true);
  const auto named = firefox.addWindow(":1.7/b");
  EXPECT_EQ(parsed(firefox.run({"load-url", uuidOf(firefox, named), "file:///tmp/page.html"})), Json::object());
  // The list has to match whole and in order. Writes of AXFocused and AXValue are recorded beside
  // the actions; reads are not. The first window is active at the start, so keys typed before the
  // raise and the focus could end up there.
  EXPECT_EQ(firefox.performed(), (std::vector<std::string>{
                                     FirefoxTree::at(named.frame, "AXRaise"),
                                     FirefoxTree::at(named.addressField, "AXFocused"),
                                     FirefoxTree::at(named.addressField, "AXValue"),
                                     FirefoxTree::at(named.addressField, "AXConfirm"),
                                 }));
  EXPECT_EQ(*firefox.tree->get(named.addressField, "AXValue"), ax::IdValue(std::string("file:///tmp/page.html")));
}

// Success is a page seen loading: a confirmation that the tab never follows is no success.
TEST(FirefoxModel, LoadUrlSucceedsOnlyOnceTheTabShowsTheNewAddress) {
  FirefoxTree firefox;
  const auto window = firefox.addWindow(":1.7/a", true);
  firefox.tree->onAction(window.addressField, "AXConfirm", [](ax::MemoryTree&, ax::MemoryTree::NodeId) {
    return ax::status::success;  // taken, and nothing loads
  });
  expectFailure(firefox.run({"load-url", uuidOf(firefox, window), "file:///tmp/page.html", "--timeout", "100"}), 5,
                "timedOut");
  // A document that replaces the one shown, at the address: a load, also of the same address.
  firefox.tree->set(window.document, "AXDocumentURL", std::string("file:///tmp/page.html"));
  firefox.tree->onAction(window.addressField, "AXConfirm", [&](ax::MemoryTree& m, ax::MemoryTree::NodeId) {
    // Walks from the frame to the element that holds the document: the frame's fifth child, that
    // one's second child, and the first child of that. The indices follow the layout FirefoxTree
    // builds and have to change with it.
    const auto browser = m.list(m.list(m.list(window.frame)[4])[1]).front();
    // The old document goes first, so that the tab never holds two.
    m.unlink(browser, m.list(browser).front());
    m.append(browser, m.add({{"AXRole", std::string("document web")},
                             {"AXDocumentURL", std::string("file:///tmp/page.html")}}));
    return ax::status::success;
  });
  EXPECT_EQ(parsed(firefox.run({"load-url", uuidOf(firefox, window), "file:///tmp/page.html"})), Json::object());
}

// Text typed but not confirmed is taken back; where keys cannot reach any window, nothing is
// typed and the failure says why.
TEST(FirefoxModel, LoadUrlTakesBackWhatItDidNotConfirmAndSaysWhenKeysCannotBeTyped) {
  FirefoxTree firefox;
  const auto window = firefox.addWindow(":1.7/a", true);
  firefox.tree->set(window.document, "AXDocumentURL", std::string("file:///tmp/shown.html"));
  // Reading the field puts a longer text in it, as a completion would, so what comes back is not
  // what was typed. The handler keeps its own copy of the window.
  firefox.tree->onRead(window.addressField, "AXValue", [w = window](ax::MemoryTree& m) {
    m.set(w.addressField, "AXValue", std::string("file:///tmp/page.html.completed"));
  });
  expectFailure(firefox.run({"load-url", uuidOf(firefox, window), "file:///tmp/page.html"}), 1, "failed");
  // AXCancel comes last: the typed text is undone instead of being left in the field.
  EXPECT_EQ(firefox.performed().back(), FirefoxTree::at(window.addressField, "AXCancel"));

  FirefoxTree wayland;
  const auto other = wayland.addWindow(":1.7/a", true);
  // The write itself is answered with keysUnavailable, so no text reaches the field.
  wayland.tree->script(other.addressField, Operation::write, "AXValue", ax::status::keysUnavailable);
  const testing::Outcome outcome = wayland.run({"load-url", uuidOf(wayland, other), "file:///tmp/page.html"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("quillow: failed: no typed key reaches the browser in this desktop session"))
      << outcome.err;
  // The refused attempt to type is the last thing recorded. No AXCancel follows, as there is
  // nothing to take back.
  EXPECT_EQ(wayland.performed().back(), FirefoxTree::at(other.addressField, "AXValue"));
}

TEST(FirefoxModel, LoadUrlConfirmsNothingItCouldNotCheck) {
  // Each case spoils one step at the address field through `arrange`. `status` is 5 where the
  // answer needed never came in time, and 1 where a definite but wrong answer did.
  struct Case {
    const char* name;
    std::function<void(FirefoxTree&, const FirefoxTree::Window&)> arrange;
    int status;
  };
  const Case cases[] = {
      {"the field never takes the focus",
       [](FirefoxTree& f, const FirefoxTree::Window& w) {
         // Reports success without setting AXFocused, so the model has to read the focus back; a
         // successful write proves nothing.
         f.tree->onWrite(w.addressField, "AXFocused", [](ax::MemoryTree&, ax::MemoryTree::NodeId, const ax::IdValue&) {
           return ax::status::success;
         });
       },
       5},
      {"the field holds other text than typed",
       [](FirefoxTree& f, const FirefoxTree::Window& w) {
         f.tree->onRead(w.addressField, "AXValue", [w](ax::MemoryTree& m) {
           m.set(w.addressField, "AXValue", std::string("file:///tmp/page.html.completed"));
         });
       },
       1},
      {"the text goes unread",
       [](FirefoxTree& f, const FirefoxTree::Window& w) {
         f.tree->script(w.addressField, Operation::read, "AXValue", ax::status::cannotComplete);
       },
       5},
      {"typing is refused",
       [](FirefoxTree& f, const FirefoxTree::Window& w) {
         f.tree->script(w.addressField, Operation::write, "AXValue", ax::status::actionUnsupported);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so that handlers and scripts of one do not reach the next.
    FirefoxTree firefox;
    const auto window = firefox.addWindow(":1.7/a", true);
    c.arrange(firefox, window);
    expectFailure(firefox.run({"load-url", uuidOf(firefox, window), "file:///tmp/page.html", "--timeout", "100"}),
                  c.status);
    const auto performed = firefox.performed();
    // Counts over the whole list: a look at the last action alone would miss a confirmation
    // followed by something else.
    EXPECT_EQ(std::count(performed.begin(), performed.end(), FirefoxTree::at(window.addressField, "AXConfirm")), 0);
  }
}

TEST(FirefoxModel, CloseWindowIfBlankPressesTheOnlyTabsCloseButton) {
  FirefoxTree firefox;
  // A window as the fixture adds it counts as blank. The next one fails on its number of tabs, and
  // the third on the text put in its address field.
  const auto blank = firefox.addWindow(":1.7/a", true);
  const auto twoTabs = firefox.addWindow(":1.7/b", false, 2);
  const auto withPage = firefox.addWindow(":1.7/c");
  firefox.tree->set(withPage.addressField, "AXValue", std::string("file:///tmp/page.html"));
  // Kept while the window exists; once it is closed, its frame can no longer be looked up in the
  // listing.
  const std::string blankUuid = uuidOf(firefox, blank);
  EXPECT_EQ(parsed(firefox.run({"close-window-if-blank", uuidOf(firefox, twoTabs)})), (Json{{"closed", false}}));
  EXPECT_EQ(parsed(firefox.run({"close-window-if-blank", uuidOf(firefox, withPage)})), (Json{{"closed", false}}));
  // Both refusals came without a press: a window is judged before anything in it is touched.
  EXPECT_TRUE(firefox.performed().empty());
  EXPECT_EQ(parsed(firefox.run({"close-window-if-blank", blankUuid})), (Json{{"closed", true}}));
  EXPECT_FALSE(firefox.tree->exists(blank.frame));
  // The UUID does not pass to another window: a second close finds nothing, although two windows
  // are still open.
  expectFailure(firefox.run({"close-window-if-blank", blankUuid}), 4, "notFound");
}

TEST(FirefoxModel, DoctorFindsEveryControlThroughTheModel) {
  FirefoxTree firefox;
  firefox.addWindow(":1.7/a", true);
  const Json report = parsed(firefox.run({"doctor"}));
  EXPECT_EQ(report.at("healthy"), true) << report;
  // The exact count makes a check that is added or dropped show up here, which "healthy" alone
  // would not.
  EXPECT_EQ(report.at("checks").size(), 9u);
}

}  // namespace
}  // namespace quillow
