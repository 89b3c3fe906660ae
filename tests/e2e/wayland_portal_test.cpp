// load-url in a Wayland session, through the desktop's remote-desktop portal: a portal of the
// tests' own (support/test_portal.py) that asks as the test says, keeps restore tokens, and
// delivers the keysyms through Mutter, so that a Firefox running as a native Wayland client
// really receives them (scripts/browser-session --display wayland).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/firefox_session.h"
#include "support/temp_dir.h"
#include "support/test_portal.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::FirefoxObserver;
using testing::FirefoxSession;
using testing::Outcome;
using testing::TempDir;
using testing::TestPortal;
using testing::eventually;

// The suite shares one browser session and one observer of its windows, while each test gets its
// own temporary folder for the portal's tokens and log. A test starts a portal with a scripted
// answer, runs quillow against the active window, then compares three records: the events the
// portal logged, the token kept under the session's home, and what the browser shows. The portal
// has to be up before quillow runs, and its unique_ptr keeps it alive until the end of the scope
// that started it.
class WaylandPortalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new FirefoxSession(testing::firefoxSessionDirectory());
    observer = new FirefoxObserver(*session);
  }
  // Reverse order of creation, as the observer was built from the session.
  static void TearDownTestSuite() {
    delete observer;
    delete session;
  }
  // A token left by the previous test would be offered to the portal in place of a question, so
  // each test begins without one. remove_all accepts a folder that does not exist.
  void SetUp() override { std::filesystem::remove_all(tokenDirectory()); }

  std::unique_ptr<TestPortal> startPortal(int version, const std::string& answer) {
    // Log and tokens have fixed names in the test's folder, so a second portal in the same test
    // would find the first one's files there.
    return std::make_unique<TestPortal>(*session, version, answer, portalTokens(), temp_.file("portal.log"));
  }
  // The tokens the portal takes, as it keeps them.
  std::string portalTokens() const { return temp_.file("tokens.json"); }
  std::vector<std::string> goodTokens() const {
    const std::string text = testing::readFile(portalTokens());
    // Json::parse throws on empty input, so an empty text is turned into an empty list first.
    return text.empty() ? std::vector<std::string>() : Json::parse(text).get<std::vector<std::string>>();
  }
  // HOME comes from the session's environment, not this process's, since quillow runs inside the
  // session.
  static std::string tokenDirectory() { return session->environment().at("HOME") + "/.local/state/quillow"; }
  static std::string tokenFile() { return tokenDirectory() + "/remote-desktop-token"; }
  static std::string keptToken() {
    std::string text = testing::readFile(tokenFile());
    // The file ends its token with a newline that the portal's list does not have; without it the
    // two compare equal.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  static std::string activeWindow() { return testing::activeWindow(*session); }
  static Json typingCheck() {
    const Outcome doctor = session->quillow({"doctor"});
    const Json checks = Json::parse(doctor.out).at("checks");
    // The check is taken by position, so this catches another one having been put last.
    EXPECT_EQ(checks.back().at("check"), "typing");
    return checks.back();
  }
  // Loads a page of this title into the window; true once the window shows it.
  static Outcome load(const std::string& window, const std::string& title) {
    const std::string page = session->writePage(title + ".html", "<title>" + title + "</title><p>" + title);
    Outcome outcome = session->quillow({"load-url", window, page, "--timeout", "20000"});
    // A failed run is returned without waiting for a title, and the caller judges its status.
    // Successive loads need different titles, or the wait would be met by the page already there.
    if (outcome.status == 0) {
      // Only the start is compared, because a browser adds its own name after the page's title.
      EXPECT_TRUE(eventually([&] { return observer->title(window).value_or("").starts_with(title); }))
          << observer->title(window).value_or("(no title)");
    }
    return outcome;
  }

  TempDir temp_;
  static FirefoxSession* session;
  static FirefoxObserver* observer;
};

FirefoxSession* WaylandPortalTest::session = nullptr;
FirefoxObserver* WaylandPortalTest::observer = nullptr;

TEST_F(WaylandPortalTest, AsksOnceThenLoadsWithTheKeptConsent) {
  const auto portal = startPortal(2, "grant");
  const std::string window = activeWindow();
  Json typing = typingCheck();
  EXPECT_EQ(typing.at("ok"), true) << typing;
  EXPECT_EQ(typing.at("route"), "portal");
  EXPECT_EQ(typing.at("version"), 2);
  EXPECT_EQ(typing.at("consent"), "askOnce");
  EXPECT_EQ(portal->count("asked"), 0u);  // doctor opens no dialog

  const Outcome first = load(window, "PortalOne");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "{}\n");
  EXPECT_EQ(portal->count("asked"), 1u);
  struct stat file {}, folder {};
  ASSERT_EQ(stat(tokenFile().c_str(), &file), 0);
  ASSERT_EQ(stat(tokenDirectory().c_str(), &folder), 0);
  // st_mode holds the file type as well; the mask leaves the permission bits.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const std::string token = keptToken();
  EXPECT_EQ(goodTokens(), std::vector<std::string>{token});
  EXPECT_EQ(typingCheck().at("consent"), "stored");

  // The next run, with the kept consent: no question, and the token it was given kept instead.
  const Outcome second = load(window, "PortalTwo");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(portal->count("asked"), 1u);
  EXPECT_EQ(portal->count("restored"), 1u);
  // A token serves once: the run swaps it for a new one, and the portal's list then holds that one
  // alone.
  EXPECT_NE(keptToken(), token);
  EXPECT_EQ(goodTokens(), std::vector<std::string>{keptToken()});
}

TEST_F(WaylandPortalTest, ATokenThatNoLongerWorksIsDroppedAndTheUserAskedAgain) {
  const auto portal = startPortal(2, "grant");
  const std::string window = activeWindow();
  // One the portal no longer knows, and one it refuses outright (not a UUID).
  for (const std::string stale : {"0b6c2f3e-1c1d-4a53-9a57-6f1f3c1d2e4f", "quillow-old-token"}) {
    // Needed in the first pass, where SetUp has removed the folder; in the second it already
    // exists, which is no error.
    std::filesystem::create_directories(tokenDirectory());
    testing::writeFile(tokenFile(), stale + "\n");
    // Read before the load, this is 0 in the first pass and 1 in the second, which also gives the
    // pages distinct titles, Stale0 and Stale1.
    const std::size_t asked = portal->count("asked");
    const Outcome outcome = load(window, "Stale" + std::to_string(asked));
    ASSERT_EQ(outcome.status, 0) << stale << ": " << outcome.err;
    EXPECT_EQ(portal->count("asked"), asked + 1) << stale;
    EXPECT_NE(keptToken(), stale);
    // Only the newest entry is compared: the first pass's token was overwritten by this test
    // without being presented, so it can still be listed.
    EXPECT_EQ(goodTokens().back(), keptToken()) << stale;
  }
}

TEST_F(WaylandPortalTest, ADeclinedConsentTypesNothing) {
  for (const int version : {2, 1}) {
    const auto portal = startPortal(version, "decline");
    const std::string window = activeWindow();
    // Taken before the run, so that an unchanged address field afterwards shows that nothing was
    // typed.
    const auto before = observer->addressText(window);
    const std::string page = session->writePage("declined.html", "<title>Declined</title>");
    const Outcome outcome = session->quillow({"load-url", window, page});
    EXPECT_EQ(outcome.status, 1) << version;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("quillow: failed: the desktop did not allow quillow to send keys"))
        << outcome.err;
    EXPECT_EQ(portal->count("asked"), 1u) << version;
    EXPECT_EQ(portal->count("keysym"), 0u) << version;
    EXPECT_EQ(observer->addressText(window), before);
    EXPECT_FALSE(std::filesystem::exists(tokenFile())) << version;
    if (version == 1) {
      // A portal that keeps no consent is not asked to.
      for (const Json& event : portal->events()) {
        if (event.at("event") == "selectDevices") {
          // Compared as an array, so order counts and an extra option, such as a request to
          // persist the consent, fails the test.
          EXPECT_EQ(event.at("options"), Json({"handle_token", "types"}));
        }
      }
    }
    // The next pass uses the same paths; with the old log in place its count of questions would
    // start at 1, not 0. Removing a file that is not there is no error.
    std::filesystem::remove(portalTokens());
    std::filesystem::remove(temp_.file("portal.log"));
  }
}

TEST_F(WaylandPortalTest, APortalThatKeepsNoConsentAsksEveryRun) {
  const auto portal = startPortal(1, "grant");
  const std::string window = activeWindow();
  const Json typing = typingCheck();
  EXPECT_EQ(typing.at("version"), 1);
  EXPECT_EQ(typing.at("consent"), "askEveryRun");
  for (const std::string title : {"EveryRunOne", "EveryRunTwo"}) {
    const Outcome outcome = load(window, title);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  // One question for each of the two loads, where a portal of version 2 would have asked once.
  EXPECT_EQ(portal->count("asked"), 2u);
  EXPECT_FALSE(std::filesystem::exists(tokenFile()));
}

TEST_F(WaylandPortalTest, ADialogLeftOpenEndsTheRunWithinItsTimeoutAndIsWithdrawn) {
  const auto portal = startPortal(2, "never");
  const std::string window = activeWindow();
  const auto before = observer->addressText(window);
  const Outcome outcome =
      session->quillow({"load-url", window, session->writePage("open.html", "<title>Open</title>"), "--timeout", "800"});
  // Running out of time has its own exit status, 5, apart from the 1 of a declined consent.
  EXPECT_EQ(outcome.status, 5) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("quillow: timedOut: the desktop is asking whether quillow may send keys"))
      << outcome.err;
  // Polled, as the portal may log the withdrawal only after quillow has exited.
  EXPECT_TRUE(eventually([&] { return portal->count("withdrawn") == 1; }));
  EXPECT_EQ(portal->count("keysym"), 0u);
  EXPECT_EQ(observer->addressText(window), before);
}

TEST_F(WaylandPortalTest, TextWithACharacterNoKeyTypesIsRefusedBeforeAnyKey) {
  const auto portal = startPortal(2, "grant");
  const std::string window = activeWindow();
  // The three bytes are U+FFFE in UTF-8, a noncharacter without a keysym. The literal is split
  // because b is a hex digit and would otherwise be read as part of the last escape.
  const Outcome outcome = session->quillow({"load-url", window, "file:///tmp/a\xef\xbf\xbe" "b.html"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  // Zero although the characters before it can be typed: the whole text is checked before the
  // first key goes out.
  EXPECT_EQ(portal->count("keysym"), 0u);
}

}  // namespace
}  // namespace quillow
