/*
 * Checks how menu items that open a new window are recognised from their AXIdentifier and gathered
 * from an application's menus, with an in-memory accessibility tree standing in for a browser. The
 * recognition test hands identifiers straight to newWindowMenuItem. The other tests build a
 * BrowserTree, add items to it and read the outcome of newWindowMenuItems, mostly through the
 * entries helper, which reduces items to comparable values. Failing reads are scripted one at a
 * time and reset before the next, so every case has a single cause.
 */
#include "browser/safari/menu.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_tree.h"
#include "sim/browser_tree.h"

namespace quillow {
namespace {

using sim::BrowserTree;

// Leaves out the element handle, so that expected lists can be written as literals. The defaulted
// comparison covers the three fields, and the stream operator lets a failed expectation print
// them.
struct Entry {
  std::string identifier;
  std::string profileName;
  bool isDefaultProfile;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.identifier << " / " << e.profileName << " / " << e.isDefaultProfile;
  }
};

// Records a test failure when the menus give no answer, so a test that expects an empty list also
// proves that the menus were read to the end.
std::vector<Entry> entries(const ax::Element& application) {
  const auto items = newWindowMenuItems(application);
  EXPECT_TRUE(items.answered());
  std::vector<Entry> result;
  // EXPECT_TRUE does not leave the function, so this check keeps the loop from dereferencing a
  // missing value.
  if (!items) return result;
  for (const auto& item : *items) {
    result.push_back({item.identifier, item.profileName, item.isDefaultProfile});
  }
  return result;
}

// The name is what stands between "New" and "Window", percent-decoded: "NewWork%20StuffWindow"
// gives "Work Stuff", and "NewWindow" gives an empty name. A plus sign is not a space. The flag is
// true for the exact raw value "true"; "True", "1", " true" and "%74rue" still make an item, but
// with false. A missing key, an empty value or a broken escape makes no item at all.
TEST(NewWindowMenuItem, Recognition) {
  const struct {
    std::string identifier;
    // No value means the identifier must be refused. The identifier inside each Entry stays empty
    // because the loop compares the item with the input text instead.
    std::optional<Entry> entry;
  } cases[] = {
      {"NewPersonalWindow?isDefaultProfile=true", Entry{"", "Personal", true}},
      {"NewWork%20StuffWindow?isDefaultProfile=false", Entry{"", "Work Stuff", false}},
      {"NewWindow?isDefaultProfile=true", Entry{"", "", true}},
      {"NewA+BWindow?isDefaultProfile=True", Entry{"", "A+B", false}},
      {"NewXWindow?isDefaultProfile=1", Entry{"", "X", false}},
      {"NewXWindow?isDefaultProfile= true", Entry{"", "X", false}},
      {"NewXWindow?isDefaultProfile=%74rue", Entry{"", "X", false}},
      {"NewXWindow?isDefaultProfile=true&isDefaultProfile=false", Entry{"", "X", false}},
      {"NewXWindow?other=1&isDefaultProfile=true", Entry{"", "X", true}},
      {"New%C3%89lodieWindow?isDefaultProfile=false", Entry{"", "\u00c9lodie", false}},
      {"NewXWindow?isDefaultProfile=", std::nullopt},
      {"NewXWindow", std::nullopt},
      {"NewXWindow?other=true", std::nullopt},
      {"newXWindow?isDefaultProfile=true", std::nullopt},
      {"NewXWindows?isDefaultProfile=true", std::nullopt},
      {"New\u0301XWindow?isDefaultProfile=true", std::nullopt},
      {"NewX%2Window?isDefaultProfile=true", std::nullopt},
      {"NewX%Window?isDefaultProfile=true", std::nullopt},
      {"NewX%FFWindow?isDefaultProfile=true", std::nullopt},
      {"NewWindo?isDefaultProfile=true", std::nullopt},
      {"", std::nullopt},
  };
  // The nodes are added to this tree but never appended to a parent, so recognition has to work
  // from the element and its identifier alone.
  auto tree = ax::MemoryTree::create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    const auto node = tree->add({{"AXIdentifier", c.identifier}});
    const auto item = newWindowMenuItem(tree->element(node), c.identifier);
    // A mismatch has to end the test here, since the lines below dereference both optionals. Once
    // the two agree, testing the item alone is enough.
    ASSERT_EQ(item.has_value(), c.entry.has_value());
    if (!item) continue;
    EXPECT_EQ(item->identifier, c.identifier);
    EXPECT_EQ(item->profileName, c.entry->profileName);
    EXPECT_EQ(item->isDefaultProfile, c.entry->isDefaultProfile);
    // The item must refer to the very node it was made from, or acting on it would reach another
    // menu item.
    EXPECT_EQ(item->element, tree->element(node));
  }
}

TEST(NewWindowMenuItems, SubmenuEntriesInOrderWithDuplicates) {
  BrowserTree browser(ax::MemoryTree::create());
  browser.addProfileEntry("NewPersonalWindow?isDefaultProfile=true");
  // An unrelated item between two entries is passed over and does not end the search.
  browser.addProfileEntry("NotAnEntry");
  browser.addProfileEntry("NewWorkWindow?isDefaultProfile=false");
  // Same identifier as the line before, on a node of its own: entries are not merged, so the
  // result has three elements.
  browser.addProfileEntry("NewWorkWindow?isDefaultProfile=false");
  const auto app = browser.tree().element(browser.application());
  EXPECT_EQ(entries(app), (std::vector<Entry>{
                              {"NewPersonalWindow?isDefaultProfile=true", "Personal", true},
                              {"NewWorkWindow?isDefaultProfile=false", "Work", false},
                              {"NewWorkWindow?isDefaultProfile=false", "Work", false},
                          }));
}

TEST(NewWindowMenuItems, FirstMenuWithEntriesHidesLaterOnes) {
  BrowserTree browser(ax::MemoryTree::create());
  auto& tree = browser.tree();
  // Goes into the submenu of the File menu. It would turn up in the result if the search went on
  // after the first menu with entries.
  browser.addProfileEntry("NewLaterWindow?isDefaultProfile=true");
  // An entry standing directly in the application menu, which comes before the File menu.
  const auto appMenu = tree.list(tree.list(browser.menuBar)[0])[0];
  tree.append(appMenu, tree.add({{"AXIdentifier", std::string("NewEarlyWindow?isDefaultProfile=false")}}));
  const auto app = tree.element(browser.application());
  EXPECT_EQ(entries(app), (std::vector<Entry>{{"NewEarlyWindow?isDefaultProfile=false", "Early", false}}));
  EXPECT_EQ(tree.readCount(browser.fileMenu, "AXChildren"), 0);  // later menus are not read
}

// A submenu's entries take the place of the item that holds them. Listing direct entries first and
// submenus afterwards would give A, C, B.
TEST(NewWindowMenuItems, DirectEntriesAndSubmenuKeepTheirPlaces) {
  BrowserTree browser(ax::MemoryTree::create());
  auto& tree = browser.tree();
  browser.addProfileEntry("NewBWindow?isDefaultProfile=false");
  // Items of the File menu: direct entry A, the submenu (B), direct entry C.
  tree.insert(browser.fileMenu, 0, tree.add({{"AXIdentifier", std::string("NewAWindow?isDefaultProfile=false")}}));
  tree.append(browser.fileMenu, tree.add({{"AXIdentifier", std::string("NewCWindow?isDefaultProfile=false")}}));
  std::vector<std::string> names;
  for (const auto& e : entries(tree.element(browser.application()))) names.push_back(e.profileName);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
}

// Without the submenu the entries are children of the File menu itself, and they must be found
// there in the same order.
TEST(NewWindowMenuItems, EntriesDirectlyInTheFileMenu) {
  BrowserTree browser(ax::MemoryTree::create(), {.profilesInSubmenu = false});
  browser.addProfileEntry("NewAWindow?isDefaultProfile=true");
  browser.addProfileEntry("NewBWindow?isDefaultProfile=false");
  std::vector<std::string> names;
  for (const auto& e : entries(browser.tree().element(browser.application()))) names.push_back(e.profileName);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

// Having no menu bar is an answer, namely an empty list, and so is a menu bar whose one added item
// lacks the query. Neither may be confused with a menu that could not be read.
TEST(NewWindowMenuItems, NothingToFind) {
  BrowserTree noMenuBar(ax::MemoryTree::create(), {.hasMenuBar = false});
  EXPECT_TRUE(entries(noMenuBar.tree().element(noMenuBar.application())).empty());
  BrowserTree noEntries(ax::MemoryTree::create());
  noEntries.addProfileEntry("NewXWindow");
  EXPECT_TRUE(entries(noEntries.tree().element(noEntries.application())).empty());
}

// Any unanswered read on the way: never a list built from part of the menus, and never one
// that hides a menu it could not read.
TEST(NewWindowMenuItems, AnUnansweredReadAnswersNothing) {
  BrowserTree browser(ax::MemoryTree::create());
  auto& tree = browser.tree();
  const auto entry = browser.addProfileEntry("NewAWindow?isDefaultProfile=true");
  browser.addProfileEntry("NewBWindow?isDefaultProfile=false");
  const auto appMenu = tree.list(tree.list(browser.menuBar)[0])[0];
  // The first item of the application menu is not an entry, yet its identifier matters: unread, it
  // might be one, and then this menu would hide the File menu.
  const auto about = tree.list(appMenu)[0];
  const auto app = tree.element(browser.application());
  // Follows the search from the top: the application's menu bar, the list of menus, an item of an
  // earlier menu, the submenu's children and finally an entry. A failure at any of these depths
  // must void the whole answer.
  const std::pair<ax::MemoryTree::NodeId, const char*> reads[] = {
      {browser.application(), "AXMenuBar"}, {browser.menuBar, "AXChildren"}, {about, "AXIdentifier"},
      {browser.submenu, "AXChildren"},      {entry, "AXIdentifier"},
  };
  for (const auto& [node, name] : reads) {
    SCOPED_TRACE(name);
    tree.script(node, ax::MemoryTree::Operation::read, name, ax::status::cannotComplete);
    EXPECT_FALSE(newWindowMenuItems(app).answered());
    // Undoes the fault before the next round. Left in place, the first one would make every later
    // case pass without testing its own read.
    tree.script(node, ax::MemoryTree::Operation::read, name, ax::status::success);
  }
  // With all the faults undone both entries are back, so the missing answers above came from the
  // scripted reads and not from the tree.
  EXPECT_EQ(entries(app).size(), 2u);
}

}  // namespace
}  // namespace quillow
