#include "ax/attributes.h"

#include <gtest/gtest.h>

#include "ax/memory_tree.h"

namespace quillow::ax {
namespace {

using Stored = MemoryTree::Stored;

class AttributesTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryTree> tree = MemoryTree::create();
  MemoryTree::NodeId child = tree->add();
  MemoryTree::NodeId node = tree->add({{"AXIdentifier", std::string("id")},
                                       {"AXMain", true},
                                       {"AXChildren", std::vector<MemoryTree::NodeId>{child}},
                                       {"AXCloseButton", MemoryTree::NodeRef{child}},
                                       {"AXPosition", OtherValue{"{1, 2}"}},
                                       {"AXEmpty", std::monostate{}}});
  Element element = tree->element(node);
};

TEST_F(AttributesTest, ValuesOfTheAskedKind) {
  EXPECT_EQ(attribute<std::string>(element, "AXIdentifier"), "id");
  EXPECT_EQ(attribute<bool>(element, "AXMain"), true);
  EXPECT_EQ(elementAttribute(element, "AXCloseButton"), tree->element(child));
  EXPECT_EQ(children(element), std::vector<Element>{tree->element(child)});
  EXPECT_EQ(identifier(element), "id");
}

TEST_F(AttributesTest, WrongKindsAreAbsent) {
  EXPECT_FALSE(attribute<std::vector<Element>>(element, "AXIdentifier"));
  EXPECT_FALSE(attribute<std::string>(element, "AXChildren"));
  EXPECT_FALSE(attribute<bool>(element, "AXIdentifier"));
  for (const char* name : {"AXIdentifier", "AXPosition", "AXChildren", "AXMain", "AXEmpty"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(elementAttribute(element, name));
  }
  tree->set(node, "AXIdentifier", true);
  EXPECT_EQ(identifier(element), "");
}

TEST_F(AttributesTest, UnsupportedOrFailingReadsAreAbsent) {
  EXPECT_FALSE(attribute<std::string>(element, "AXTitle"));
  tree->script(node, MemoryTree::Operation::read, "AXChildren", status::cannotComplete);
  tree->script(node, MemoryTree::Operation::read, "AXIdentifier", status::apiDisabled);
  EXPECT_TRUE(children(element).empty());
  EXPECT_EQ(identifier(element), "");
  tree->remove(node);
  EXPECT_FALSE(attribute<bool>(element, "AXMain"));
}

TEST(MemoryTreeElements, OutliveTheirTreeSafely) {
  auto tree = MemoryTree::create();
  const Element root = tree->element(tree->root());
  tree.reset();
  Value value;
  EXPECT_EQ(root.copyAttributeValue("AXChildren", value), status::invalidElement);
  EXPECT_EQ(root.performAction("AXPress"), status::invalidElement);
}

}  // namespace
}  // namespace quillow::ax
