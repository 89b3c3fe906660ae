/*
 * Checks that attribute reads keep three outcomes apart: a value, an absent attribute and a read
 * that got no answer. Most tests share a fixture that builds a small in-memory tree, then change
 * an attribute, script a status or remove the node before reading through the same element. Single
 * reads and reads of several attributes in one message are held to the same rules.
 */
#include "ax/attributes.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "platform/memory/memory_tree.h"

namespace quillow::ax {
namespace {

// The members depend on their order: the tree must exist before its nodes, and the child's id is
// used in the node's attributes. The attributes cover the different kinds of value, so that a test
// can ask for the wrong one.
class AttributesTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryTree> tree = MemoryTree::create();
  MemoryTree::NodeId child = tree->add();
  MemoryTree::NodeId node = tree->add({{"AXIdentifier", std::string("id")},
                                       {"AXMain", true},
                                       {"AXChildren", std::vector<MemoryTree::NodeId>{child}},
                                       {"AXCloseButton", ElementId{child}},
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
  // Unlike attribute<std::string>, identifier gives an empty string, not an absent read, when the
  // stored value is of another kind.
  tree->set(node, "AXIdentifier", true);
  EXPECT_EQ(identifier(element), "");
}

// An absent read converts to false but still counts as answered; AXTitle is missing from the
// fixture's node.
TEST_F(AttributesTest, UnsupportedReadsAndGoneElementsAreAbsent) {
  const auto title = attribute<std::string>(element, "AXTitle");
  EXPECT_FALSE(title);
  EXPECT_TRUE(title.answered());
  for (Status absent : {status::noValue, status::notImplemented, status::illegalArgument, status::invalidElement}) {
    SCOPED_TRACE(absent);
    tree->script(node, MemoryTree::Operation::read, "AXChildren", absent);
    // For children, absence shows as an empty list.
    EXPECT_EQ(children(element), std::vector<Element>{});
  }
  tree->remove(node);
  EXPECT_FALSE(attribute<bool>(element, "AXMain"));
  EXPECT_TRUE(attribute<bool>(element, "AXMain").answered());
}

TEST_F(AttributesTest, UnansweredReadsAreNeverAbsent) {
  // The bare number stands for statuses outside the named ones: it too must count as unanswered.
  for (Status unanswered : {status::cannotComplete, status::failure, Status{-25299}}) {
    SCOPED_TRACE(unanswered);
    tree->script(node, MemoryTree::Operation::read, "AXChildren", unanswered);
    tree->script(node, MemoryTree::Operation::read, "AXIdentifier", unanswered);
    EXPECT_FALSE(children(element).answered());
    EXPECT_FALSE(identifier(element).answered());
    try {
      // Using the result of an unanswered read throws; the next line runs only if it did not.
      identifier(element).answer();
      ADD_FAILURE() << "an unanswered read was used";
    } catch (const FailureError& failure) {
      EXPECT_EQ(failure.failure(), Failure::timedOut);
    }
  }
}

// This status throws from the read itself, with no call to answer(), so a caller cannot go on by
// ignoring the result.
TEST_F(AttributesTest, AWithdrawnPermissionEndsTheRun) {
  tree->script(node, MemoryTree::Operation::read, "AXIdentifier", status::apiDisabled);
  try {
    identifier(element);
    ADD_FAILURE() << "read on";
  } catch (const FailureError& failure) {
    EXPECT_EQ(failure.failure(), Failure::notTrusted);
  }
}

// A value, an absent attribute and an unanswered one side by side in one message.
TEST_F(AttributesTest, SeveralAttributesInOneMessage) {
  tree->script(node, MemoryTree::Operation::read, "AXChildren", status::cannotComplete);
  const int before = tree->messages();
  auto reads = attributes(element, {"AXIdentifier", "AXTitle", "AXChildren", "AXMain"});
  EXPECT_EQ(tree->messages() - before, 1);
  // Fatal on a mismatch, since the lines below index up to reads[3].
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(asIdentifier(std::move(reads[0])), "id");
  // Passed without a move, because reads[1] is examined again below.
  EXPECT_EQ(asIdentifier(reads[1]), "");
  EXPECT_FALSE(as<std::string>(reads[1]));
  EXPECT_TRUE(reads[1].answered());
  EXPECT_FALSE(reads[2].answered());
  EXPECT_EQ(as<bool>(std::move(reads[3])), true);
  EXPECT_FALSE(as<bool>(attributes(element, {"AXIdentifier"})[0]));  // of another kind

  // The whole message unanswered, or the element gone.
  tree->script(node, MemoryTree::Operation::read, "", status::cannotComplete);
  for (auto& read : attributes(element, {"AXIdentifier", "AXMain"})) EXPECT_FALSE(read.answered());
  // The scripted status is still in place, yet removal takes precedence: the reads change from
  // unanswered to absent.
  tree->remove(node);
  for (auto& read : attributes(element, {"AXIdentifier", "AXMain"})) {
    EXPECT_TRUE(read.answered());
    EXPECT_FALSE(read);
  }
}

// Whatever way a text is read, it comes back as valid UTF-8: each ill-formed sequence U+FFFD.
TEST_F(AttributesTest, TextsThatAreNotUtf8AreRepaired) {
  // The bytes E2 82 begin a valid sequence and so give one replacement, while ED cannot be
  // followed by A0, so each of those three bytes is replaced by itself.
  const struct {
    std::string stored;
    std::string read;
  } cases[] = {
      {"SafariWindow?UUID=A\xFF", "SafariWindow?UUID=A\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                    // cut short: one replacement
      {"caf\xC3\xA9 \xED\xA0\x80", "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"caf\xC3\xA9", "caf\xC3\xA9"},                    // valid text as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    tree->set(node, "AXIdentifier", c.stored);
    tree->set(node, "AXTitle", c.stored);
    EXPECT_EQ(attribute<std::string>(element, "AXTitle"), c.read);
    EXPECT_EQ(identifier(element), c.read);
    // Asking for Value itself skips the choice of a kind, so this shows that the repair does not
    // depend on asking for a string.
    EXPECT_EQ(std::get<std::string>(*attribute<Value>(element, "AXTitle")), c.read);
    auto reads = attributes(element, {"AXIdentifier", "AXTitle"});
    EXPECT_EQ(asIdentifier(std::move(reads[0])), c.read);
    EXPECT_EQ(as<std::string>(std::move(reads[1])), c.read);
  }
}

// The reset drops the test's own reference to the tree while an element from it is still held.
// Reads and actions on that element must then report invalidElement.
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
