#include "ax/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "ax/attributes.h"
#include "ax/visit_budget.h"
#include "platform/memory/memory_tree.h"

namespace quillow::ax {
namespace {

// root
// ├── a
// │   └── a1
// │       └── a11 (match)
// └── b (match)
//     └── b1 (match)
class FindDescendantTest : public ::testing::Test {
 protected:
  MemoryTree::NodeId node(const char* name, MemoryTree::NodeId parent) {
    const auto id = tree->add({{"AXIdentifier", std::string(name)}});
    tree->append(parent, id);
    return id;
  }
  Read<Element> search(int depth) {
    return findDescendant(tree->element(tree->root()), depth, [](std::string_view id) {
      return id == "a11" || id == "b" || id == "b1";
    });
  }
  std::optional<std::string> find(int depth) {
    auto found = search(depth);
    EXPECT_TRUE(found.answered());
    if (!found) return std::nullopt;
    return *identifier(*found);
  }
  void unanswered(MemoryTree::NodeId node) {
    tree->script(node, MemoryTree::Operation::read, "", status::cannotComplete);
    tree->script(node, MemoryTree::Operation::read, "AXIdentifier", status::cannotComplete);
  }

  std::shared_ptr<MemoryTree> tree = MemoryTree::create();
  MemoryTree::NodeId a = node("a", tree->root());
  MemoryTree::NodeId a1 = node("a1", a);
  MemoryTree::NodeId a11 = node("a11", a1);
  MemoryTree::NodeId b = node("b", tree->root());
  MemoryTree::NodeId b1 = node("b1", b);
};

TEST_F(FindDescendantTest, DepthAndOrder) {
  tree->set(tree->root(), "AXIdentifier", std::string("b"));  // the root is never tested
  EXPECT_EQ(find(0), std::nullopt);
  EXPECT_EQ(find(-1), std::nullopt);
  EXPECT_EQ(find(1), "b");
  EXPECT_EQ(find(2), "b");
  EXPECT_EQ(find(3), "a11");  // the first child's branch is searched before its sibling
}

TEST_F(FindDescendantTest, OneMessagePerElementAndNoChildrenReadOnTheLastLevel) {
  const int before = tree->messages();
  EXPECT_TRUE(search(2));
  EXPECT_EQ(tree->messages() - before, 4);  // root's children; a; a1; b
  EXPECT_EQ(tree->readCount(a1, "AXIdentifier"), 1);
  EXPECT_EQ(tree->readCount(a1, "AXChildren"), 0);
  EXPECT_EQ(tree->readCount(a, "AXChildren"), 1);
  EXPECT_EQ(tree->readCount(tree->root(), "AXChildren"), 1);
}

TEST_F(FindDescendantTest, AnUnansweredBranchDoesNotHideAMatchElsewhere) {
  unanswered(a);
  EXPECT_EQ(find(3), "b");
  unanswered(b);
  EXPECT_FALSE(search(3).answered());  // no match, and a branch went unanswered
  EXPECT_FALSE(search(1).answered());
}

TEST_F(FindDescendantTest, UnansweredChildrenOfTheRootOrOnTheWay) {
  tree->script(a1, MemoryTree::Operation::read, "AXChildren", status::cannotComplete);
  tree->set(b, "AXIdentifier", std::string("x"));
  tree->set(b1, "AXIdentifier", std::string("y"));
  EXPECT_FALSE(search(3).answered());  // a11 could not be reached
  EXPECT_EQ(find(2), std::nullopt);    // nor was it needed
  tree->script(tree->root(), MemoryTree::Operation::read, "AXChildren", status::cannotComplete);
  EXPECT_FALSE(search(1).answered());
}

// A tree in which every element has `width` children, made up as it is read, numbered
// breadth-first from the root's 0; element `match` is the one looked for. It counts messages.
class WideTree {
 public:
  WideTree(std::uint64_t width, std::uint64_t match) : width_(width), match_(match) {}

  Element element(std::uint64_t number) { return Element(std::make_shared<Handle>(*this, number)); }
  Read<Element> find(int depth) {
    return findDescendant(element(0), depth, [](std::string_view id) { return id == "match"; });
  }
  int messages = 0;

 private:
  class Handle final : public ElementHandle {
   public:
    Handle(WideTree& tree, std::uint64_t number) : tree_(tree), number_(number) {}
    Status copyAttributeValue(std::string_view name, Value& value) const override {
      ++tree_.messages;
      return tree_.read(number_, name, value);
    }
    Status copyMultipleAttributeValues(std::span<const std::string_view> names,
                                       std::vector<AttributeValue>& values) const override {
      ++tree_.messages;
      values.clear();
      for (std::string_view name : names) {
        Value value;
        const Status status = tree_.read(number_, name, value);
        values.push_back({status, std::move(value)});
      }
      return status::success;
    }
    Status setAttributeValue(std::string_view, const Value&) const override { return status::attributeUnsupported; }
    Status performAction(std::string_view) const override { return status::actionUnsupported; }
    Status setMessagingTimeout(float) const override { return status::success; }
    bool isSame(const ElementHandle& other) const override {
      const auto* handle = dynamic_cast<const Handle*>(&other);
      return handle != nullptr && handle->number_ == number_;
    }

   private:
    WideTree& tree_;
    std::uint64_t number_;
  };

  Status read(std::uint64_t number, std::string_view name, Value& value) {
    if (name == "AXIdentifier") {
      value = number == match_ ? std::string("match") : "e" + std::to_string(number);
    } else if (name == "AXChildren") {
      std::vector<Element> children;
      for (std::uint64_t i = 1; i <= width_; ++i) children.push_back(element(number * width_ + i));
      value = std::move(children);
    } else {
      return status::attributeUnsupported;
    }
    return status::success;
  }

  std::uint64_t width_;
  std::uint64_t match_;
};

TEST(FindDescendantBudget, AWideTreeEndsWithNoAnswerWithinTheBudget) {
  const struct {
    const char* what;
    std::uint64_t match;
    bool answered;
    bool found;
  } cases[] = {
      {"no match at all", ~std::uint64_t{0}, false, false},  // not absent: the tree was not all read
      // The root's last child comes after all its siblings' branches, each of 37448 elements.
      {"a match beyond the budget", 8, false, false},
      {"a match within it", 9, true, true},  // the first child's first child
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WideTree tree(8, c.match);
    const Read<Element> found = tree.find(6);
    EXPECT_EQ(found.answered(), c.answered);
    EXPECT_EQ(static_cast<bool>(found), c.found);
    EXPECT_LE(tree.messages, static_cast<int>(kMaxVisitsPerSearch));
  }
  WideTree tree(8, ~std::uint64_t{0});
  static_cast<void>(tree.find(6));
  EXPECT_EQ(tree.messages, static_cast<int>(kMaxVisitsPerSearch)) << "the whole budget is read, no more";
}

TEST(FindDescendantBudget, ASmallTreeWithoutAMatchIsStillAbsent) {
  WideTree tree(3, ~std::uint64_t{0});
  const Read<Element> found = tree.find(4);  // 3 + 9 + 27 + 81 elements
  EXPECT_TRUE(found.answered());
  EXPECT_FALSE(found);
  EXPECT_EQ(tree.messages, 1 + 3 + 9 + 27 + 81);
}

// A budget around the search bounds it further; each search has a budget of its own within it.
TEST(FindDescendantBudget, BudgetsNest) {
  WideTree tree(8, ~std::uint64_t{0});
  {
    const VisitBudget around(100);
    EXPECT_FALSE(tree.find(6).answered());
    EXPECT_EQ(tree.messages, 100);
    EXPECT_TRUE(around.exhausted());
    EXPECT_FALSE(tree.find(1).answered()) << "nothing left for a second search";
    EXPECT_EQ(tree.messages, 100);
  }
  const auto refused = VisitBudget::refusals();
  WideTree small(2, 2);
  const VisitBudget around(3 * kMaxVisitsPerSearch);
  EXPECT_TRUE(small.find(2));
  EXPECT_FALSE(around.exhausted());
  EXPECT_EQ(VisitBudget::refusals(), refused);
  // Two searches in a row, each with a whole budget of its own.
  EXPECT_FALSE(tree.find(6).answered());
  EXPECT_FALSE(tree.find(6).answered());
  EXPECT_EQ(tree.messages, 100 + 2 * static_cast<int>(kMaxVisitsPerSearch));
  EXPECT_GT(VisitBudget::refusals(), refused);
}

TEST(WaitFor, TriesUntilAValueAndPausesBetween) {
  int tries = 0;
  const double start = monotonicSeconds();
  const int value = waitFor(10.0, [&]() -> std::optional<int> {
    if (++tries < 3) return std::nullopt;
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_EQ(tries, 3);
  EXPECT_GE(monotonicSeconds() - start, 0.1);  // two pauses
}

TEST(WaitFor, FirstSuccessReturnsAtOnce) {
  int tries = 0;
  int pauses = 0;
  EXPECT_EQ(waitFor(0.0, [&] { ++tries; return std::optional<int>(7); }, [&] { ++pauses; }), 7);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(pauses, 0);
}

TEST(WaitFor, ZeroNegativeAndNaNTimeoutsTryOnceThenTimeOut) {
  for (double timeout : {0.0, -0.2, std::nan("")}) {
    int tries = 0;
    try {
      waitFor(timeout, [&] { ++tries; return std::optional<int>(); });
      ADD_FAILURE() << "no timeout";
    } catch (const FailureError& failure) {
      EXPECT_EQ(failure.failure(), Failure::timedOut);
    }
    EXPECT_EQ(tries, 1) << timeout;
  }
}

TEST(WaitFor, HugeTimeoutDoesNotOverflow) {
  int tries = 0;
  EXPECT_EQ(waitFor(1e300, [&]() -> std::optional<int> { return ++tries < 2 ? std::nullopt : std::optional(1); }), 1);
}

}  // namespace
}  // namespace quillow::ax

namespace quillow::ax {
namespace {

// root
// ├── page
// │   └── document
// │       └── field        (a page's element, three levels down)
// └── toolbar
//     └── field            (two levels down)
class FindDescendantWithIdentifierTest : public ::testing::Test {
 protected:
  FindDescendantWithIdentifierTest() {
    tree->searchesInOneMessage = true;
    const auto page = node("page", tree->root());
    document = node("document", page);
    pageField = node("field", document);
    toolbarField = node("field", node("toolbar", tree->root()));
  }
  MemoryTree::NodeId node(const char* name, MemoryTree::NodeId parent) {
    const auto id = tree->add({{"AXIdentifier", std::string(name)}, {"AXParent", ElementId{parent}}});
    tree->append(parent, id);
    return id;
  }
  Read<Element> find(int depth, std::string_view wanted = "field") {
    return findDescendantWithIdentifier(tree->element(tree->root()), depth, wanted);
  }
  std::optional<MemoryTree::NodeId> nodeOf(const Read<Element>& found) {
    EXPECT_TRUE(found.answered());
    if (!found) return std::nullopt;
    return tree->nodeOf(*found);
  }

  std::shared_ptr<MemoryTree> tree = MemoryTree::create();
  MemoryTree::NodeId document = 0;
  MemoryTree::NodeId pageField = 0;
  MemoryTree::NodeId toolbarField = 0;
};

TEST_F(FindDescendantWithIdentifierTest, FindsWhatTheWalkFindsWithinTheDepthInOneSearch) {
  EXPECT_EQ(nodeOf(find(2)), toolbarField);  // the page's, first in pre-order, lies too deep
  EXPECT_EQ(nodeOf(find(3)), pageField);
  EXPECT_EQ(nodeOf(find(1)), std::nullopt);
  EXPECT_EQ(nodeOf(find(0)), std::nullopt);
  EXPECT_EQ(nodeOf(find(6, "fie")), std::nullopt);
  // The same answers by the walk, where the platform cannot search in one message.
  for (const int depth : {0, 1, 2, 3}) {
    tree->searchesInOneMessage = true;
    const auto searched = nodeOf(find(depth));
    tree->searchesInOneMessage = false;
    EXPECT_EQ(nodeOf(find(depth)), searched) << depth;
  }
}

TEST_F(FindDescendantWithIdentifierTest, CostsOneSearchAndTheMatchesParentsNotAWalk) {
  tree->keepRecords(true);
  ASSERT_EQ(nodeOf(find(2)), toolbarField);
  // The search; the page's field's two parents, short of the root; the toolbar's field's two
  // parents, up to it; its identifier read back.
  EXPECT_EQ(tree->messages(), 1 + 2 + 2 + 1);
}

TEST_F(FindDescendantWithIdentifierTest, MatchesTooDeepToCheckWithinTheBudgetGiveNoAnswer) {
  // A page full of elements that share the identifier, each checked by two parent reads.
  for (std::size_t i = 0; i < kMaxVisitsPerSearch / 2; ++i) node("field", document);
  tree->keepRecords(true);
  EXPECT_FALSE(find(2).answered()) << "the toolbar's field comes after them all: not absent";
  EXPECT_LE(tree->messages(), static_cast<int>(kMaxVisitsPerSearch));
  EXPECT_EQ(nodeOf(find(3)), pageField) << "the first match within reach ends the search at once";
}

TEST_F(FindDescendantWithIdentifierTest, UnansweredReadsGiveNoAnswerUnlessAnotherMatchIsCertain) {
  // A match whose depth cannot be read may be the one, unless a later one is certain.
  tree->script(pageField, MemoryTree::Operation::read, "AXParent", status::cannotComplete);
  EXPECT_EQ(nodeOf(find(3)), toolbarField);
  EXPECT_FALSE(find(1).answered());
  tree->script(pageField, MemoryTree::Operation::read, "AXParent", status::success);
  // The search itself, and the identifier of the match, unanswered.
  tree->script(toolbarField, MemoryTree::Operation::read, "AXIdentifier", status::cannotComplete);
  EXPECT_FALSE(find(2).answered());
  tree->script(tree->root(), MemoryTree::Operation::read, "", status::cannotComplete);
  EXPECT_FALSE(find(2).answered());
}

}  // namespace
}  // namespace quillow::ax
