// Chromium's model over an in-memory Chromium: which frames are its windows, where its profiles
// come from, and that no node of a web page is taken for one of its views.
#include "browser/chromium/model.h"

#include <gtest/gtest.h>

#include "base/name_uuid.h"
#include "platform/memory/memory_tree.h"

namespace quillow {
namespace {

using NodeId = ax::MemoryTree::NodeId;

// Turns a literal into the std::string that text attributes are set with here.
std::string text(const char* value) { return value; }

// Builds a small tree below the application's root: frame() hangs a window on the root, views()
// adds nested views, and window() joins both into a browser window with a profile button. Tests
// arrange the tree first and then ask `model` about `application`.
class ChromiumModelTest : public ::testing::Test {
 protected:
  // A top-level frame of the application, of this view class.
  NodeId frame(const std::string& reference, const char* className, bool active = false) {
    // AXDefunct is false from the start; a test closes a window by setting it to true later.
    const NodeId node = tree->add({{"AXRole", text("frame")}, {"AXReference", reference}, {"AXClass", text(className)},
                                   {"AXDefunct", false}, {"AXMain", active}});
    tree->append(tree->root(), node);
    return node;
  }
  // The chain of views of these classes below `parent`; the last one.
  NodeId views(NodeId parent, std::initializer_list<const char*> classes) {
    for (const char* className : classes) {
      const NodeId child = tree->add({{"AXClass", text(className)}});
      tree->append(parent, child);
      // Each view becomes the parent of the next, so {"A", "B"} gives parent, A, B in one line and
      // returns B.
      parent = child;
    }
    return parent;
  }
  // A browser window whose profile button bears `profile`.
  NodeId window(const std::string& reference, const char* profile, bool active = false) {
    const NodeId node = frame(reference, "BrowserRootView", active);
    // The model has to pass through these five nested classes to reach the profile button, which
    // hangs below the last.
    const NodeId toolbar =
        views(node, {"NonClientView", "BrowserFrameViewLinuxNative", "BrowserView", "TopContainerView", "ToolbarView"});
    const NodeId button = tree->add({{"AXClass", text("AvatarToolbarButton")}, {"AXTitle", text(profile)}});
    tree->append(toolbar, button);
    return node;
  }
  std::vector<std::string> uuids(const BrowserWindows& listed) {
    std::vector<std::string> result;
    for (const BrowserWindow& w : listed.windows) result.push_back(w.uuid);
    return result;
  }
  // Flattens each entry to "identifier profileName", with " default" added for the default one, so
  // that a whole list compares at once. The read must be an answered one, as it is dereferenced
  // directly.
  std::vector<std::string> identifiers(const ax::Read<std::vector<NewWindowMenuItem>>& entries) {
    std::vector<std::string> result;
    for (const NewWindowMenuItem& entry : *entries) {
      result.push_back(entry.identifier + " " + entry.profileName + (entry.isDefaultProfile ? " default" : ""));
    }
    return result;
  }

  chromium::ChromiumModel model;
  std::shared_ptr<ax::MemoryTree> tree = ax::MemoryTree::create();
  // Made from `tree`, which must therefore be declared above it.
  ax::Element application = tree->element(tree->root());
};

TEST_F(ChromiumModelTest, WindowsAreTheBrowserFramesThatLiveNamedByWhereTheyLive) {
  window(":1.4/accessible/7", "Personal");
  frame(":1.4/accessible/8", "RootView");  // an address field's popup
  frame(":1.4/accessible/9", "MenuHostRootView");
  const NodeId closed = window(":1.4/accessible/10", "Work");
  tree->set(closed, "AXDefunct", true);
  window(":1.4/accessible/11", "Work", true);

  // Window UUIDs are expected to come from these bytes as the namespace and the frame's
  // AXReference as the name. Other bytes in the model would change the UUID of every window.
  const std::array<std::uint8_t, 16> space{0x6a, 0x0f, 0x3c, 0x2e, 0x51, 0x9d, 0x4b, 0x87,
                                           0xa4, 0x11, 0xd2, 0x5e, 0x8c, 0x30, 0x77, 0xc9};
  const BrowserWindows listed = model.windows(application, WithMain::yes);
  EXPECT_TRUE(listed.complete);
  // Two of the five frames remain, in the order they were added: 8 and 9 are not of class
  // BrowserRootView, and 10 is defunct.
  EXPECT_EQ(uuids(listed), (std::vector<std::string>{nameBasedUuid(space, ":1.4/accessible/7"),
                                                     nameBasedUuid(space, ":1.4/accessible/11")}));
  ASSERT_EQ(listed.windows.size(), 2u);
  EXPECT_EQ(listed.windows[0].isMain, false);
  EXPECT_EQ(listed.windows[1].isMain, true);
}

TEST_F(ChromiumModelTest, AFrameWhoseClassGoesUnansweredLeavesTheListIncomplete) {
  window(":1.4/a", "Personal", true);
  const NodeId unsure = window(":1.4/b", "Work");
  // Without its class the frame may or may not be a browser window, so the list has to say that it
  // is incomplete instead of quietly dropping it.
  tree->script(unsure, ax::MemoryTree::Operation::read, "AXClass", ax::status::cannotComplete);
  EXPECT_FALSE(model.windows(application, WithMain::yes).complete);
}

TEST_F(ChromiumModelTest, EntriesComeFromTheRecordOfProfilesByFolderWithTheDefaultFolderTheDefault) {
  window(":1.4/a", "Work Stuff", true);
  // The record is a JSON array whose order is kept. "Profile 1" is percent-encoded in the
  // identifier; "Default" is marked the default by its folder, although it comes second and
  // another profile's window is active. The last object is skipped because its folder is a number.
  // The incognito entry follows the profiles.
  tree->set(tree->root(), "AXProfiles",
            text(R"([{"folder":"Profile 1","name":"Work Stuff"},{"folder":"Default","name":"Personal"},)"
                 R"({"folder":"Profile 2","name":"Ünïcode & more"},{"folder":7,"name":"not a profile"}])"));
  EXPECT_EQ(identifiers(model.newWindowMenuItems(application, 1.0)),
            (std::vector<std::string>{"NewWindow?profile=Profile%201 Work Stuff",
                                      "NewWindow?profile=Default Personal default",
                                      "NewWindow?profile=Profile%202 Ünïcode & more",
                                      "NewIncognitoWindow Incognito"}));
}

// Where the record cannot be read: the main window's own profile, by the name its button bears,
// which a page's lookalike button (a node with an HTML tag) does not change.
TEST_F(ChromiumModelTest, WithoutTheRecordTheMainWindowsProfileIsTheOneEntryByName) {
  window(":1.4/a", "Personal");
  // No AXProfiles is set here, so the active window decides. The identifier then says profileName=
  // instead of profile=, and nothing is marked as the default.
  const NodeId main = window(":1.4/b", "Work & Play", true);
  const NodeId page = tree->add({{"AXClass", text("NonClientView")}, {"AXTag", text("div")}});
  // Placed at index 0, ahead of the real NonClientView, so a search by class alone would reach
  // "Someone Else" first. AXTag on this top node is what tells the page apart.
  tree->insert(main, 0, page);
  const NodeId fake = views(page, {"BrowserFrameViewLinuxNative", "BrowserView", "TopContainerView", "ToolbarView"});
  tree->append(fake, tree->add({{"AXClass", text("AvatarToolbarButton")}, {"AXTitle", text("Someone Else")}}));
  EXPECT_EQ(identifiers(model.newWindowMenuItems(application, 1.0)),
            (std::vector<std::string>{"NewWindow?profileName=Work%20%26%20Play Work & Play",
                                      "NewIncognitoWindow Incognito"}));
}

TEST_F(ChromiumModelTest, ARecordThatGoesUnansweredIsNoAnswer) {
  window(":1.4/a", "Personal", true);
  // Unanswered differs from absent: the button does bear "Personal", yet the model must not fall
  // back to it when the record may still exist.
  tree->script(tree->root(), ax::MemoryTree::Operation::read, "AXProfiles", ax::status::cannotComplete);
  EXPECT_FALSE(model.newWindowMenuItems(application, 1.0).answered());
}

TEST_F(ChromiumModelTest, BlankIsAnEmptyFieldOrANewTabPage) {
  for (const char* blank : {"", "about:blank", "chrome://newtab/", "chrome://new-tab-page/", "chrome://newtab"}) {
    EXPECT_TRUE(model.isBlankAddress(blank)) << blank;
  }
  // The address has to match as a whole: these share a scheme or a beginning with the blank ones,
  // but "newtab/x" and "newtabs" are pages.
  for (const char* page : {"chrome://newtab/x", "chrome://settings/", "file:///tmp/a.html", "chrome://newtabs"}) {
    EXPECT_FALSE(model.isBlankAddress(page)) << page;
  }
}

}  // namespace
}  // namespace quillow
