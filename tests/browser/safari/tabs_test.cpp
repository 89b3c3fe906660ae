/*
 * Checks how tab buttons and the address field are found below a window in an in-memory
 * accessibility tree. The fixture supplies a bare window, and each test hangs nodes under it
 * before it queries the window's element. Tab buttons are looked for in tab bars directly below
 * the window, while the address field is searched for through a limited number of levels.
 */
#include "browser/safari/tabs.h"

#include <gtest/gtest.h>

#include "ax/attributes.h"
#include "platform/memory/memory_tree.h"

namespace quillow {
namespace {

using NodeId = ax::MemoryTree::NodeId;

class TabsTest : public ::testing::Test {
 protected:
  // Children keep the order in which they are appended, and the tests rely on that for the
  // expected order of tabs.
  NodeId child(NodeId parent, ax::MemoryTree::Attributes attributes = {}) {
    const auto id = tree->add(std::move(attributes));
    tree->append(parent, id);
    return id;
  }
  NodeId tab(NodeId bar) { return child(bar, {{"AXSubrole", std::string("AXTabButton")}}); }

  // Must stay the first member: the window and its element are initialised from the tree, and
  // members are initialised in declaration order.
  std::shared_ptr<ax::MemoryTree> tree = ax::MemoryTree::create();
  NodeId window = tree->add();
  ax::Element element = tree->element(window);
};

TEST_F(TabsTest, TabButtonsOfDirectTabBars) {
  const auto bar = child(window, {{"AXIdentifier", std::string("TabBar")}});
  const auto first = tab(bar);
  // Three children that are not tabs: another subrole, no subrole, and a subrole that is not a
  // string. They are skipped and do not make the answer fail.
  child(bar, {{"AXSubrole", std::string("AXButton")}});
  child(bar);
  child(bar, {{"AXSubrole", true}});
  const auto second = tab(bar);
  // The identifier is matched without its query, so this bar counts and its tab follows those of
  // the first bar.
  const auto queried = child(window, {{"AXIdentifier", std::string("TabBar?kind=pinned")}});
  const auto third = tab(queried);
  // A tab bar one level further down is not searched, so its tab must not appear.
  const auto nested = child(child(window), {{"AXIdentifier", std::string("TabBar")}});
  tab(nested);
  tab(child(window, {{"AXIdentifier", std::string("TabBars")}}));
  EXPECT_EQ(tabButtons(element), (std::vector<ax::Element>{tree->element(first), tree->element(second),
                                                           tree->element(third)}));
}

TEST_F(TabsTest, NoTabBar) { EXPECT_EQ(tabButtons(element), std::vector<ax::Element>{}); }

// A count is never taken from part of the tab bar.
TEST_F(TabsTest, AnyUnansweredReadLeavesTheButtonsUnknown) {
  // Not a tab bar, but its identifier has to be read to know that. If the read fails, it could be
  // a bar whose tabs are missing from the count.
  const auto other = child(window, {{"AXIdentifier", std::string("Toolbar")}});
  const auto bar = child(window, {{"AXIdentifier", std::string("TabBar")}});
  const auto first = tab(bar);
  tab(bar);
  const std::pair<NodeId, const char*> reads[] = {
      {window, "AXChildren"}, {other, "AXIdentifier"}, {bar, "AXChildren"}, {first, "AXSubrole"}};
  for (const auto& [node, name] : reads) {
    SCOPED_TRACE(name);
    tree->script(node, ax::MemoryTree::Operation::read, name, ax::status::cannotComplete);
    EXPECT_FALSE(tabButtons(element).answered());
    tree->script(node, ax::MemoryTree::Operation::read, name, ax::status::success);
  }
  // Both tabs are found once the faults are reset, which ties the failures above to the scripted
  // reads.
  EXPECT_EQ(tabButtons(element)->size(), 2u);
}

TEST_F(TabsTest, AddressFieldWithinSixLevels) {
  NodeId parent = window;
  for (int level = 1; level <= 7; ++level) {
    // Builds a single chain of seven nodes with the field at level 6, the deepest level that is
    // still searched.
    parent = child(parent, {{"AXIdentifier", std::string(level == 6 ? "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD" : "group")}});
  }
  auto field = addressField(element);
  ASSERT_TRUE(field);
  EXPECT_EQ(ax::identifier(*field), "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD");

  // The same field one level deeper is out of reach; a prefix match is not the field.
  auto deep = ax::MemoryTree::create();
  NodeId node = deep->root();
  // The same chain, but the real field sits at level 7. Levels 1 to 6 carry its name with an extra
  // X, so matching by prefix would wrongly stop at level 1.
  for (int level = 1; level <= 7; ++level) {
    const auto id = deep->add({{"AXIdentifier", std::string(level == 7 ? "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD"
                                                                        : "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELDX")}});
    deep->append(node, id);
    node = id;
  }
  EXPECT_FALSE(addressField(deep->element(deep->root())));
}

}  // namespace
}  // namespace quillow
