/*
 * Checks the listing of browser windows by UUID, the lookup of a single window, and what both
 * report when reads go unanswered. The fixture fills the AXWindows list of an in-memory
 * application, and tests script failures on the list or on one window. A listing carries a flag
 * that says whether it is complete, and the lookup depends on the same distinction: a window is
 * reported as not found only if nothing was left unread.
 */
#include "browser/safari/windows.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/failure.h"
#include "platform/memory/memory_tree.h"

namespace quillow {
namespace {

class WindowsTest : public ::testing::Test {
 protected:
  // Appends to the AXWindows list by name, since windows are read from that attribute and not from
  // the ordinary children.
  ax::MemoryTree::NodeId window(const std::string& identifier) {
    const auto id = tree->add({{"AXIdentifier", identifier}});
    tree->append(tree->root(), id, "AXWindows");
    return id;
  }
  std::vector<std::string> uuids() {
    std::vector<std::string> result;
    for (const auto& w : browserWindows(application).windows) result.push_back(w.uuid);
    return result;
  }

  std::shared_ptr<ax::MemoryTree> tree = ax::MemoryTree::create();
  ax::Element application = tree->element(tree->root());
};

// The part before the query must be exactly "SafariWindow", and the key exactly "UUID" with a
// value that is not empty. The value ends at "&", so "UUID=B&x=1" gives "B", and it is kept
// undecoded, so "a%20b" stays as it is.
TEST_F(WindowsTest, OnlyWindowsWithAUuidAreListedInOrder) {
  window("SafariWindow?UUID=B&x=1");
  window("SafariWindow");
  window("OtherWindow?UUID=C");
  window("SafariWindow?uuid=D");
  window("SafariWindow?UUID=");
  window("safariwindow?UUID=E");
  window("SafariWindow?UUID=A");
  window("SafariWindow?UUID=a%20b");
  // A window without any identifier is left out like one with a foreign identifier.
  const auto untitled = tree->add();
  tree->append(tree->root(), untitled, "AXWindows");
  EXPECT_EQ(uuids(), (std::vector<std::string>{"B", "A", "a%20b"}));
}

// Returns which failure was thrown. If nothing is thrown, the test is already marked as failed, so
// the value returned at the end cannot hide that.
Failure failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const FailureError& failure) {
    return failure.failure();
  }
  ADD_FAILURE() << "no failure";
  return Failure::failed;
}

TEST_F(WindowsTest, NoWindowsOrUnreadableWindows) {
  EXPECT_TRUE(uuids().empty());
  EXPECT_TRUE(browserWindows(application).complete);
  window("SafariWindow?UUID=A");
  // The list is empty as before, but now because it could not be read. Only the complete flag
  // tells the two apart, and the lookup reports a timeout.
  tree->script(tree->root(), ax::MemoryTree::Operation::read, "AXWindows", ax::status::cannotComplete);
  EXPECT_TRUE(uuids().empty());
  EXPECT_FALSE(browserWindows(application).complete);
  EXPECT_EQ(failureOf([&] { browserWindow(application, "A"); }), Failure::timedOut);
}

TEST_F(WindowsTest, AWindowThatDoesNotAnswerIsLeftOutAndMakesTheListIncomplete) {
  window("SafariWindow?UUID=A");
  const auto silent = window("SafariWindow?UUID=B");
  window("SafariWindow?UUID=C");
  tree->script(silent, ax::MemoryTree::Operation::read, "AXIdentifier", ax::status::cannotComplete);
  tree->script(silent, ax::MemoryTree::Operation::read, "", ax::status::cannotComplete);
  EXPECT_EQ(uuids(), (std::vector<std::string>{"A", "C"}));
  EXPECT_FALSE(browserWindows(application).complete);
  EXPECT_FALSE(browserWindows(application, WithMain::yes).complete);
  // The silent window still holds its place in AXWindows, so C is at index 2 although it is second
  // in the listing. A match that did answer is returned despite the gap.
  EXPECT_EQ(browserWindow(application, "C"), tree->element(tree->list(tree->root(), "AXWindows")[2]));
  // The window asked for may be the one that did not answer.
  EXPECT_EQ(failureOf([&] { browserWindow(application, "B"); }), Failure::timedOut);
}

TEST_F(WindowsTest, MainFlagsReadInTheSameMessage) {
  const auto a = window("SafariWindow?UUID=A");
  const auto b = window("SafariWindow?UUID=B");
  window("SafariWindow?UUID=C");
  tree->set(a, "AXMain", true);
  tree->script(b, ax::MemoryTree::Operation::read, "AXMain", ax::status::cannotComplete);
  // Only the difference counts, as the counter belongs to the whole tree.
  const int before = tree->messages();
  const BrowserWindows listed = browserWindows(application, WithMain::yes);
  EXPECT_EQ(tree->messages() - before, 4);  // the list, then one message per window
  ASSERT_EQ(listed.windows.size(), 3u);
  EXPECT_EQ(listed.windows[0].isMain, true);
  // A main flag that fails leaves its window in the list, with the flag alone unknown.
  EXPECT_FALSE(listed.windows[1].isMain.answered());
  EXPECT_TRUE(listed.windows[2].isMain.answered());
  // This window has no AXMain attribute, which is an answer and reads as false.
  EXPECT_FALSE(listed.windows[2].isMain);
}

TEST_F(WindowsTest, BrowserWindowFindsTheFirstExactMatch) {
  const auto first = window("SafariWindow?UUID=AB-CD");
  window("SafariWindow?UUID=AB-CD");
  EXPECT_EQ(browserWindow(application, "AB-CD"), tree->element(first));
  // Other case, a trailing space, a mere prefix and an empty text are all refused. Every window
  // answered here, so the failure is notFound and not a timeout.
  for (const char* uuid : {"ab-cd", "AB-CD ", "AB", ""}) {
    SCOPED_TRACE(uuid);
    try {
      browserWindow(application, uuid);
      ADD_FAILURE() << "found";
    } catch (const FailureError& failure) {
      EXPECT_EQ(failure.failure(), Failure::notFound);
    }
  }
}

}  // namespace
}  // namespace quillow
