// quillow against a real Chromium on the accessibility bus, in a private headless session with
// three profiles ("Personal" in the folder Default, "Work Stuff", "Ünïcode Test") that the
// tests' fixture started (scripts/browser-session --browser chromium). The tests share that
// Chromium and run one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/expect_failure.h"
#include "support/firefox_session.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::FirefoxObserver;
using testing::FirefoxSession;
using testing::Outcome;
using testing::eventually;
using testing::expectFailure;

Json parsed(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  if (outcome.out.empty()) return Json();
  return Json::parse(outcome.out);
}

std::vector<std::string> uuids(const Json& windows) {
  std::vector<std::string> result;
  for (const Json& window : windows) result.push_back(window.at("uuid"));
  return result;
}

class ChromiumTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new FirefoxSession(testing::firefoxSessionDirectory(), "org.chromium.Chromium");
    observer = new FirefoxObserver(*session);
  }
  static void TearDownTestSuite() {
    delete observer;
    delete session;
  }
  Outcome quillow(const std::vector<std::string>& arguments) const { return session->quillow(arguments); }
  Json windows() const { return parsed(quillow({"windows"})); }
  // Opens a window of the profile in folder `folder` and gives its UUID.
  std::string openWindow(const std::string& folder = "Default") const {
    return parsed(quillow({"new-window", "NewWindow?profile=" + folder})).value("uuid", "");
  }
  // Nothing but browser windows and their helper frames is open: no menu, no profile menu.
  static void expectNothingLeftOpen() {
    EXPECT_TRUE(eventually([] {
      const auto tops = observer->topLevels();
      return tops && std::all_of(tops->begin(), tops->end(), [](const std::string& top) {
               return top == "frame BrowserRootView" || top == "frame RootView";
             });
    })) << "a menu or the profile menu stayed open";
  }

  static FirefoxSession* session;
  static FirefoxObserver* observer;
};

FirefoxSession* ChromiumTest::session = nullptr;
FirefoxObserver* ChromiumTest::observer = nullptr;

TEST_F(ChromiumTest, DoctorIsHealthy) {
  const Json report = parsed(quillow({"doctor"}));
  EXPECT_EQ(report.at("healthy"), true) << report;
}

TEST_F(ChromiumTest, WindowsListsEveryWindowWithOneMainAndTheSameUuidsOnASecondRun) {
  const Json first = windows();
  ASSERT_FALSE(first.empty());
  // A window shown in a session without a window manager is not active until raised.
  EXPECT_EQ(parsed(quillow({"raise", first[0].at("uuid")})), Json::object());
  const Json listed = windows();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Json& w) { return w.at("isMain") == true; }), 1)
      << listed;
  EXPECT_EQ(uuids(listed), uuids(windows()));
}

TEST_F(ChromiumTest, NewWindowMenuItemsListsEveryProfileAndIncognitoWithDefaultTheOnlyDefault) {
  const Json entries = parsed(quillow({"new-window-menu-items"}));
  EXPECT_EQ(entries, Json::parse(R"([
    {"identifier":"NewWindow?profile=Default","profileName":"Personal","isDefaultProfile":true},
    {"identifier":"NewWindow?profile=Profile%201","profileName":"Work Stuff","isDefaultProfile":false},
    {"identifier":"NewWindow?profile=Profile%202","profileName":"Ünïcode Test","isDefaultProfile":false},
    {"identifier":"NewIncognitoWindow","profileName":"Incognito","isDefaultProfile":false}])"));
  expectNothingLeftOpen();
}

// A profile without a window gets its first through the profile menu, one with a window a
// further one through that window's app menu; either way a window of that profile.
TEST_F(ChromiumTest, NewWindowOpensAWindowOfTheNamedProfile) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "its first window" : "a further window");
    const auto before = uuids(windows());
    const std::string opened = openWindow("Profile%202");
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(std::count(before.begin(), before.end(), opened), 0);
    EXPECT_TRUE(eventually([&] { return observer->title(opened).value_or("").ends_with("Ünïcode Test"); }))
        << observer->title(opened).value_or("(no title)");
    expectNothingLeftOpen();
  }
  const std::string incognito = parsed(quillow({"new-window", "NewIncognitoWindow"})).value("uuid", "");
  EXPECT_TRUE(eventually([&] { return observer->title(incognito).value_or("").ends_with("(Incognito)"); }));
  expectNothingLeftOpen();
}

TEST_F(ChromiumTest, RaiseNewTabAndLoadUrlActOnTheNamedWindowOnly) {
  const std::string named = openWindow();
  const std::string other = openWindow();
  EXPECT_EQ(parsed(quillow({"raise", named})), Json::object());
  for (const Json& window : windows()) EXPECT_EQ(window.at("isMain"), window.at("uuid") == named);
  EXPECT_EQ(parsed(quillow({"raise", other})), Json::object());

  // The named window's own New Tab button, though it is not the main window.
  const auto tabs = observer->tabCount(named);
  ASSERT_TRUE(tabs);
  EXPECT_EQ(parsed(quillow({"new-tab", named})), Json::object());
  EXPECT_EQ(observer->tabCount(named), *tabs + 1);

  const std::string page = session->writePage("chromium.html", "<title>Loaded into Chromium</title>");
  EXPECT_EQ(parsed(quillow({"load-url", named, page})), Json::object());
  EXPECT_TRUE(observer->title(named).value_or("").starts_with("Loaded into Chromium"));
  EXPECT_FALSE(observer->title(other).value_or("").starts_with("Loaded into Chromium"));
}

TEST_F(ChromiumTest, CloseWindowIfBlankKeepsAPageAndClosesAFreshWindow) {
  const std::string withPage = openWindow();
  EXPECT_EQ(parsed(quillow({"load-url", withPage, session->writePage("kept.html", "<title>Kept</title>")})),
            Json::object());
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", withPage})), (Json{{"closed", false}}));
  const std::string blank = openWindow();
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", blank})), (Json{{"closed", true}}));
  EXPECT_TRUE(eventually([&] {
    const auto listed = uuids(windows());
    return std::count(listed.begin(), listed.end(), blank) == 0;
  }));
  expectFailure(quillow({"raise", "00000000-0000-5000-8000-000000000000"}), 4, "notFound");
}

// A page whose nodes carry the classes and ids of Chromium's own controls is never taken for
// them: the tab count, the New Tab button and the address field are the browser's.
TEST_F(ChromiumTest, ALookalikePageFoolsNoCommand) {
  const std::string page = session->writePage(
      "lookalike.html",
      "<title>Lookalike</title>"
      "<div class='TabStrip'><div role='tablist' class='TabContainerImpl'>"
      "<div role='tab' class='Tab' id='view_20'>A<button class='TabCloseButton'>x</button></div>"
      "<div role='tab' class='Tab' id='view_20'>B</div><div role='tab' class='Tab'>C</div></div>"
      "<button class='TabStripControlButton'>New Tab</button></div>"
      "<input class='OmniboxViewViews' id='view_1012' value='not the address'>"
      "<div class='ToolbarView'><div class='LocationBarView'><input class='OmniboxViewViews'></div>"
      "<button class='AvatarToolbarButton'>Someone</button><button class='BrowserAppMenuButton'>Menu</button></div>");
  const std::string window = openWindow();
  EXPECT_EQ(parsed(quillow({"load-url", window, page})), Json::object());
  ASSERT_TRUE(eventually([&] { return observer->title(window).value_or("").starts_with("Lookalike"); }));
  EXPECT_EQ(observer->tabCount(window), 1u);
  EXPECT_EQ(parsed(quillow({"new-tab", window})), Json::object());
  EXPECT_EQ(observer->tabCount(window), 2u);
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", window})), (Json{{"closed", false}}));
  const std::string next = session->writePage("after-lookalike.html", "<title>After the lookalike</title>");
  EXPECT_EQ(parsed(quillow({"load-url", window, next})), Json::object());
  EXPECT_TRUE(observer->title(window).value_or("").starts_with("After the lookalike"));
}

TEST_F(ChromiumTest, APageRunningAScriptWithoutPauseNeverYieldsAWrongListing) {
  const std::string page = session->writePage(
      "busy.html",
      "<title>Busy</title><script>setTimeout(() => { const end = Date.now() + 5000; while (Date.now() < end) {} }, "
      "200);</script>");
  const std::string busy = openWindow();
  EXPECT_EQ(parsed(quillow({"load-url", busy, page})), Json::object());
  for (int run = 0; run < 3; ++run) {
    const Outcome listed = quillow({"windows"});
    if (listed.status != 0) {
      expectFailure(listed, 5, "timedOut");  // never a shortened list
      continue;
    }
    const auto found = uuids(parsed(listed));
    EXPECT_NE(std::find(found.begin(), found.end(), busy), found.end());
  }
}

}  // namespace
}  // namespace quillow
