// quillow against a real Firefox on the accessibility bus, in the private headless session that
// the tests' fixture started (scripts/browser-session). The tests share that Firefox and
// run one at a time: each works on windows it opens itself, or names by what it found.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/expect_failure.h"
#include "support/fake_application.h"
#include "support/firefox_session.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::FakeApplication;
using testing::FirefoxObserver;
using testing::FirefoxSession;
using testing::Outcome;
using testing::eventually;
using testing::expectFailure;

Json parsed(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  if (outcome.out.empty() || outcome.out.back() != '\n') {
    ADD_FAILURE() << "not one line of JSON: " << outcome.out;
    return Json();
  }
  return Json::parse(outcome.out);
}

std::vector<std::string> uuids(const Json& windows) {
  std::vector<std::string> result;
  for (const Json& window : windows) result.push_back(window.at("uuid"));
  return result;
}

class FirefoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made by a CTest fixture, one per Firefox the tests run against, in the tests' TMPDIR.
    session = new FirefoxSession(testing::firefoxSessionDirectory());
    observer = new FirefoxObserver(*session);
  }
  static void TearDownTestSuite() {
    delete observer;
    delete session;
  }

  Outcome quillow(const std::vector<std::string>& arguments) const { return session->quillow(arguments); }
  Json windows() const { return parsed(quillow({"windows"})); }

  // Opens an ordinary window and gives its UUID.
  std::string openWindow() const {
    const Json opened = parsed(quillow({"new-window", "menu_newNavigator"}));
    return opened.value("uuid", "");
  }

  static FirefoxSession* session;
  static FirefoxObserver* observer;
};

FirefoxSession* FirefoxTest::session = nullptr;
FirefoxObserver* FirefoxTest::observer = nullptr;

TEST_F(FirefoxTest, DoctorIsHealthy) {
  const Json report = parsed(quillow({"doctor"}));
  EXPECT_EQ(report.at("healthy"), true) << report;
  for (const Json& check : report.at("checks")) EXPECT_EQ(check.at("ok"), true) << check;
}

TEST_F(FirefoxTest, WindowsListsEveryWindowOnceWithOneMainAndTheSameUuidsOnASecondRun) {
  const Json first = windows();
  ASSERT_FALSE(first.empty());
  const auto mains = std::count_if(first.begin(), first.end(), [](const Json& w) { return w.at("isMain") == true; });
  EXPECT_EQ(mains, 1) << first;
  auto listed = uuids(first);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << first;
  for (const std::string& uuid : listed) EXPECT_EQ(uuid.size(), 36u) << uuid;
  EXPECT_EQ(uuids(windows()), uuids(first));
}

TEST_F(FirefoxTest, NewWindowMenuItemsListsTheOrdinaryAndThePrivateEntry) {
  const Json items = parsed(quillow({"new-window-menu-items"}));
  ASSERT_EQ(items.size(), 2u) << items;
  EXPECT_EQ(items[0].at("identifier"), "menu_newNavigator");
  EXPECT_EQ(items[0].at("isDefaultProfile"), true);
  EXPECT_EQ(items[1].at("identifier"), "menu_newPrivateWindow");
  EXPECT_EQ(items[1].at("isDefaultProfile"), false);
  for (const Json& item : items) EXPECT_FALSE(item.at("profileName").get<std::string>().empty());
  // The menu is filled now; listing again reads the same.
  EXPECT_EQ(parsed(quillow({"new-window-menu-items"})), items);
}

TEST_F(FirefoxTest, NewWindowReportsANewUuidThatWindowsThenLists) {
  for (const std::string entry : {"menu_newNavigator", "menu_newPrivateWindow"}) {
    SCOPED_TRACE(entry);
    const auto before = uuids(windows());
    const std::string uuid = parsed(quillow({"new-window", entry})).value("uuid", "");
    EXPECT_EQ(std::find(before.begin(), before.end(), uuid), before.end());
    const auto after = uuids(windows());
    EXPECT_NE(std::find(after.begin(), after.end(), uuid), after.end());
    EXPECT_EQ(after.size(), before.size() + 1);
  }
}

TEST_F(FirefoxTest, RaiseMakesTheNamedWindowMain) {
  const std::string first = openWindow();
  const std::string second = openWindow();
  for (const std::string& uuid : {first, second, first}) {
    EXPECT_EQ(parsed(quillow({"raise", uuid})), Json::object());
    for (const Json& window : windows()) EXPECT_EQ(window.at("isMain"), window.at("uuid") == uuid) << window;
  }
}

TEST_F(FirefoxTest, NewTabAddsExactlyOneTabToTheNamedWindowWhetherOrNotItIsMain) {
  const std::string named = openWindow();
  const std::string other = openWindow();
  EXPECT_EQ(parsed(quillow({"raise", other})), Json::object());
  const auto before = observer->tabCount(named);
  const auto otherBefore = observer->tabCount(other);
  ASSERT_TRUE(before && otherBefore);
  EXPECT_EQ(parsed(quillow({"new-tab", named})), Json::object());
  EXPECT_EQ(observer->tabCount(named), *before + 1);
  EXPECT_EQ(observer->tabCount(other), otherBefore);
}

TEST_F(FirefoxTest, LoadUrlLoadsALocalPageIntoTheNamedWindow) {
  const std::string page = session->writePage("load.html", "<title>Loaded by quillow</title><p>here</p>");
  const std::string named = openWindow();
  const std::string other = openWindow();
  EXPECT_EQ(parsed(quillow({"raise", other})), Json::object());
  EXPECT_EQ(parsed(quillow({"load-url", named, page})), Json::object());
  EXPECT_TRUE(eventually([&] { return observer->title(named).value_or("").starts_with("Loaded by quillow"); }))
      << observer->title(named).value_or("(no title)");
  EXPECT_FALSE(observer->title(other).value_or("").starts_with("Loaded by quillow"));
}

// The address field already shows the address: what is read back must be what was typed, not
// the text that was there before the keys arrived. Back to back, while the last load still runs.
TEST_F(FirefoxTest, LoadUrlOfTheAddressAlreadyShownSucceedsEveryTime) {
  const std::string page = session->writePage("again.html", "<title>Again</title>");
  const std::string window = openWindow();
  for (int run = 0; run < 20; ++run) EXPECT_EQ(parsed(quillow({"load-url", window, page})), Json::object()) << run;
}

// A fresh window's File menu is opened to list its entries: closed again, it holds no keys, even
// when the page had the focus before.
TEST_F(FirefoxTest, LoadUrlTypesIntoTheFieldAfterTheMenuWasListed) {
  const std::string before = session->writePage("before.html", "<title>Before the menu</title>");
  const std::string page = session->writePage("listed.html", "<title>After the menu</title>");
  const std::string window = openWindow();
  EXPECT_EQ(parsed(quillow({"load-url", window, before})), Json::object());
  ASSERT_TRUE(eventually([&] { return observer->title(window).value_or("").starts_with("Before the menu"); }));
  ASSERT_EQ(parsed(quillow({"new-window-menu-items"})).size(), 2u);
  EXPECT_EQ(parsed(quillow({"load-url", window, page})), Json::object());
  EXPECT_TRUE(eventually([&] { return observer->title(window).value_or("").starts_with("After the menu"); }));
}

TEST_F(FirefoxTest, LoadUrlTypesNoTextThatWouldPressAKeyOfItsOwn) {
  const std::string page = session->writePage("never.html", "<title>Never loaded</title>");
  const std::string window = openWindow();
  for (const std::string& text : {page + "\n", std::string("a\tb")}) {
    expectFailure(quillow({"load-url", window, text}), 1, "failed");
  }
  // Nothing was typed: the window is still blank, and closes as such.
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", window})), (Json{{"closed", true}}));
}

TEST_F(FirefoxTest, CloseWindowIfBlankClosesOnlyAFreshBlankWindow) {
  const std::string page = session->writePage("keep.html", "<title>Kept</title>");
  const std::string withPage = openWindow();
  EXPECT_EQ(parsed(quillow({"load-url", withPage, page})), Json::object());
  ASSERT_TRUE(eventually([&] { return observer->title(withPage).value_or("").starts_with("Kept"); }));
  const std::string withTwoTabs = openWindow();
  EXPECT_EQ(parsed(quillow({"new-tab", withTwoTabs})), Json::object());
  const std::string blank = openWindow();

  EXPECT_EQ(parsed(quillow({"close-window-if-blank", withPage})), (Json{{"closed", false}}));
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", withTwoTabs})), (Json{{"closed", false}}));
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", blank})), (Json{{"closed", true}}));
  EXPECT_TRUE(eventually([&] {
    const auto listed = uuids(windows());
    return std::find(listed.begin(), listed.end(), blank) == listed.end();
  }));
  const auto listed = uuids(windows());
  EXPECT_NE(std::find(listed.begin(), listed.end(), withPage), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), withTwoTabs), listed.end());
}

// A page whose elements carry the ids, classes and roles of Firefox's own controls: every
// command still acts on the real ones.
TEST_F(FirefoxTest, ALookalikePageFoolsNoCommand) {
  const std::string page = session->writePage(
      "lookalike.html",
      "<title>Lookalike</title>"
      "<div id='main-menubar' role='menubar'><div id='file-menu' role='menu'>"
      "<div id='menu_newNavigator' role='menuitem'>New</div>"
      "<div id='menu_newPrivateWindow' role='menuitem'>Private</div></div></div>"
      "<div id='tabbrowser-tabs' role='tablist'><div role='tab'>A</div><div role='tab'>B</div>"
      "<button id='tabs-newtab-button'>+</button></div>"
      "<input id='urlbar-input' value='not the address'>"
      "<div id='tabbrowser-tabpanels'><div class='deck-selected'><iframe src='about:blank'></iframe></div></div>");
  const std::string window = openWindow();
  EXPECT_EQ(parsed(quillow({"load-url", window, page})), Json::object());
  ASSERT_TRUE(eventually([&] { return observer->title(window).value_or("").starts_with("Lookalike"); }));
  EXPECT_EQ(observer->tabCount(window), 1u);
  EXPECT_EQ(parsed(quillow({"new-window-menu-items"})).size(), 2u);
  EXPECT_EQ(parsed(quillow({"new-tab", window})), Json::object());
  EXPECT_EQ(observer->tabCount(window), 2u);
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", window})), (Json{{"closed", false}}));
  const std::string next = session->writePage("after-lookalike.html", "<title>After the lookalike</title>");
  EXPECT_EQ(parsed(quillow({"load-url", window, next})), Json::object());
  EXPECT_TRUE(eventually([&] { return observer->title(window).value_or("").starts_with("After the lookalike"); }));
}

TEST_F(FirefoxTest, AnUnknownWindowIsNotFoundAndAnUnknownBrowserNotRunning) {
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"raise", "00000000-0000-5000-8000-000000000000"},
           {"new-tab", "00000000-0000-5000-8000-000000000000"},
           {"load-url", "00000000-0000-5000-8000-000000000000", "about:blank"},
           {"close-window-if-blank", "00000000-0000-5000-8000-000000000000"},
           {"new-window", "menu_noSuchEntry"}}) {
    expectFailure(quillow(command), 4, "notFound");
  }
  auto options = testing::RunOptions{session->environment(), -1, testing::kFirefoxHangSeconds};
  expectFailure(testing::runProcess(QUILLOW_BINARY, {"windows", "--bundle-id", "org.example.none"}, options), 2,
                "notRunning");
}

// Another application that calls itself Firefox makes the browser ambiguous: no command acts
// on either, doctor names both; once it is gone, everything works again.
TEST_F(FirefoxTest, AnImpostorNamedFirefoxMakesEveryCommandRefuseUntilItIsGone) {
  const std::string page = session->writePage("impostor.html", "<title>Impostor</title>");
  const std::string window = openWindow();
  {
    testing::FakeApplication impostor(session->environment(), "Firefox");
    FakeApplication::Node frame;
    frame.active = true;
    impostor.add(0, frame);
    impostor.start();
    const std::string both = std::to_string(session->firefoxPid()) + ", " + std::to_string(getpid());
    for (const auto& command : std::vector<std::vector<std::string>>{{"windows"}, {"load-url", window, page}}) {
      SCOPED_TRACE(command[0]);
      const Outcome outcome = quillow(command);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_TRUE(outcome.err.starts_with("quillow: failed: 2 applications call themselves Firefox")) << outcome.err;
      EXPECT_NE(outcome.err.find(std::to_string(getpid())), std::string::npos) << outcome.err;
    }
    const Outcome doctor = quillow({"doctor"});
    EXPECT_EQ(doctor.status, 1);
    const Json running = Json::parse(doctor.out).at("checks").at(1);
    EXPECT_EQ(running.at("problem"), "ambiguous");
    EXPECT_NE(running.at("hint").get<std::string>().find(std::to_string(session->firefoxPid())), std::string::npos);
    EXPECT_NE(observer->title(window).value_or("").substr(0, 8), "Impostor");
  }
  EXPECT_TRUE(eventually([&] { return quillow({"windows"}).status == 0; }));
  EXPECT_EQ(parsed(quillow({"load-url", window, page})), Json::object());
  EXPECT_TRUE(eventually([&] { return observer->title(window).value_or("").starts_with("Impostor"); }));
}

// QUILLOW_BUNDLE_ID names the browser of every command that names none; an identifier quillow
// does not know is not running, and doctor lists the ones it knows.
TEST_F(FirefoxTest, TheDefaultBrowserComesFromTheEnvironmentAndAnUnknownOneGetsTheKnownOnes) {
  auto options = testing::RunOptions{session->environment(), -1, testing::kFirefoxHangSeconds};
  options.environment["QUILLOW_BUNDLE_ID"] = "org.mozilla.firefox";
  const Json listed = parsed(testing::runProcess(QUILLOW_BINARY, {"windows"}, options));
  EXPECT_EQ(uuids(listed), uuids(windows()));

  options.environment["QUILLOW_BUNDLE_ID"] = "firefox";
  const Outcome doctor = testing::runProcess(QUILLOW_BINARY, {"doctor"}, options);
  EXPECT_EQ(doctor.status, 2) << doctor.err;
  const Json running = Json::parse(doctor.out).at("checks").at(1);
  EXPECT_EQ(running.at("problem"), "notRunning");
  EXPECT_NE(running.at("hint").get<std::string>().find("org.mozilla.firefox (Firefox)"), std::string::npos) << running;
}

TEST_F(FirefoxTest, APageRunningAScriptWithoutPauseNeverYieldsAWrongListing) {
  // Busy for as long as the test looks, not for ever: its process also loads the other tests'
  // local pages.
  const std::string page = session->writePage(
      "busy.html",
      "<title>Busy</title><script>setTimeout(() => { const end = Date.now() + 5000; while (Date.now() < end) {} }, "
      "200);</script>");
  const std::string busy = openWindow();
  EXPECT_EQ(parsed(quillow({"load-url", busy, page})), Json::object());
  ASSERT_TRUE(eventually([&] { return observer->title(busy).value_or("").starts_with("Busy"); }));
  for (int run = 0; run < 3; ++run) {
    const Outcome listed = quillow({"windows"});
    if (listed.status != 0) {
      expectFailure(listed, 5, "timedOut");  // never a shortened list
      continue;
    }
    const auto found = uuids(parsed(listed));
    EXPECT_NE(std::find(found.begin(), found.end(), busy), found.end());
  }
  EXPECT_EQ(parsed(quillow({"new-tab", busy})), Json::object());
  // The next test starts once the page has stopped and pages load again.
  const std::string after = session->writePage("after.html", "<title>After</title>");
  // The page may still hold Firefox's content process for a few seconds, and the load shows only
  // after it.
  EXPECT_EQ(parsed(quillow({"load-url", busy, after, "--timeout", "15000"})), Json::object());
  EXPECT_TRUE(eventually([&] { return observer->title(busy).value_or("").starts_with("After"); }));
}

// A Firefox of its own, stopped and then killed under quillow's feet.
class FirefoxGoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    directory_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/firefox-gone";
    // The Firefox of the shared session, which may not be the installed one.
    testing::RunOptions options;
    options.environment["QUILLOW_FIREFOX"] = FirefoxSession(testing::firefoxSessionDirectory()).program();
    const Outcome started = testing::runProcess(
        "/bin/bash", {QUILLOW_SESSION_SCRIPT, "start", directory_, "--quillow", QUILLOW_BINARY}, options);
    if (started.status == 77) GTEST_SKIP() << started.out;
    ASSERT_EQ(started.status, 0) << "no Firefox of its own: " << started.err;
    session_ = std::make_unique<FirefoxSession>(directory_);
  }
  // Ends the session whatever the test did.
  void TearDown() override { testing::runProcess("/bin/bash", {QUILLOW_SESSION_SCRIPT, "stop", directory_}); }

  std::string directory_;
  std::unique_ptr<FirefoxSession> session_;
};

TEST_F(FirefoxGoneTest, AStoppedBrowserTimesOutWithNothingDoneAndAKilledOneIsNotRunning) {
  FirefoxObserver observer(*session_);
  const Json listed = parsed(session_->quillow({"windows"}));
  ASSERT_EQ(listed.size(), 1u);
  const std::string window = listed[0].at("uuid");
  const auto tabs = observer.tabCount(window);
  ASSERT_TRUE(tabs);

  const pid_t firefox = session_->firefoxPid();
  ASSERT_EQ(kill(firefox, SIGSTOP), 0);
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"windows"},
           {"new-window-menu-items"},
           {"new-window", "menu_newNavigator"},
           {"raise", window},
           {"new-tab", window},
           {"load-url", window, "about:blank"},
           {"close-window-if-blank", window},
           {"doctor"}}) {
    SCOPED_TRACE(command[0]);
    const Outcome outcome = session_->quillow(command);
    EXPECT_EQ(outcome.status, 5) << outcome.err;
    EXPECT_EQ(outcome.err, "quillow: timedOut\n");
  }
  ASSERT_EQ(kill(firefox, SIGCONT), 0);
  // Nothing was done while it did not answer.
  EXPECT_EQ(uuids(parsed(session_->quillow({"windows"}))), std::vector<std::string>{window});
  EXPECT_EQ(observer.tabCount(window), tabs);

  ASSERT_EQ(kill(firefox, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return session_->quillow({"windows"}).status == 2; }));
  expectFailure(session_->quillow({"new-tab", window}), 2, "notRunning");
}

}  // namespace
}  // namespace quillow
