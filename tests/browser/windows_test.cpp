/*
 * Checks that windows are listed by the UUID in their identifier and that one window can be looked
 * up by it. The fixture fills the AXWindows list of an in-memory application, and the tests
 * compare the UUIDs listed, or the element or failure that the lookup gives.
 */
#include "browser/windows.h"

#include <gtest/gtest.h>

#include "ax/memory_tree.h"
#include "base/failure.h"

namespace quillow {
namespace {

class WindowsTest : public ::testing::Test {
 protected:
  ax::MemoryTree::NodeId window(const std::string& identifier) {
    const auto id = tree->add({{"AXIdentifier", identifier}});
    tree->append(tree->root(), id, "AXWindows");
    return id;
  }
  // Keeps only the UUIDs, in listing order, so that expectations are plain string lists.
  std::vector<std::string> uuids() {
    std::vector<std::string> result;
    for (const auto& w : browserWindows(application)) result.push_back(w.uuid);
    return result;
  }

  // Declared before the application element, which is initialised from it.
  std::shared_ptr<ax::MemoryTree> tree = ax::MemoryTree::create();
  ax::Element application = tree->element(tree->root());
};

// Five of the windows differ from the pattern in one respect each: no query, another name, a
// lower-case key, an empty value, a lower-case name.
TEST_F(WindowsTest, OnlyWindowsWithAUuidAreListedInOrder) {
  window("SafariWindow?UUID=B&x=1");
  window("SafariWindow");
  window("OtherWindow?UUID=C");
  window("SafariWindow?uuid=D");
  window("SafariWindow?UUID=");
  window("safariwindow?UUID=E");
  window("SafariWindow?UUID=A");
  window("SafariWindow?UUID=a%20b");
  const auto untitled = tree->add();
  tree->append(tree->root(), untitled, "AXWindows");
  EXPECT_EQ(uuids(), (std::vector<std::string>{"B", "A", "a%20b"}));
}

TEST_F(WindowsTest, NoWindowsOrUnreadableWindows) {
  EXPECT_TRUE(uuids().empty());
  window("SafariWindow?UUID=A");
  // An unreadable list looks empty in the listing, while looking up a window still throws.
  tree->script(tree->root(), ax::MemoryTree::Operation::read, "AXWindows", ax::status::cannotComplete);
  EXPECT_TRUE(uuids().empty());
  EXPECT_THROW(browserWindow(application, "A"), FailureError);
}

TEST_F(WindowsTest, BrowserWindowFindsTheFirstExactMatch) {
  // Two windows share this UUID, and the earlier one in the list must win.
  const auto first = window("SafariWindow?UUID=AB-CD");
  window("SafariWindow?UUID=AB-CD");
  EXPECT_EQ(browserWindow(application, "AB-CD"), tree->element(first));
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
