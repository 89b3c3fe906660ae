// quillow against a Firefox that is a native Wayland client, in a private headless Wayland
// session (Mutter without a screen, scripts/browser-session --display wayland). There the
// accessibility registry's keys reach no window: load-url says so and types nothing, doctor
// reports it, and the commands that need no window in front work as in an X11 session.
#include <gtest/gtest.h>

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

// The status check is non-fatal, so a failed command still reaches the return. Empty output
// becomes a null Json, on which a following .at() throws, and gtest reports that as a failure too.
Json parsed(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  return outcome.out.empty() ? Json() : Json::parse(outcome.out);
}

// All tests share one browser session, so windows and tabs left by one test are there for the
// next.
class WaylandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new FirefoxSession(testing::firefoxSessionDirectory());
    observer = new FirefoxObserver(*session);
  }
  static void TearDownTestSuite() {
    // The observer was built from the session, so it goes first.
    delete observer;
    delete session;
  }
  static FirefoxSession* session;
  static FirefoxObserver* observer;
};

FirefoxSession* WaylandTest::session = nullptr;
FirefoxObserver* WaylandTest::observer = nullptr;

TEST_F(WaylandTest, LoadUrlSaysKeysCannotBeTypedAndTypesNothing) {
  const std::string window = parsed(session->quillow({"windows"})).at(0).at("uuid");
  // Wait until the address can be read at all, since the text taken here is what the refused load
  // is measured against.
  ASSERT_TRUE(eventually([&] { return observer->addressText(window).has_value(); }));
  const std::string before = *observer->addressText(window);
  const Outcome outcome = session->quillow({"load-url", window, "file:///tmp/never.html"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("quillow: failed: no typed key reaches the browser in this desktop session"))
      << outcome.err;
  // An address that has become unreadable compares unequal to the text, so it fails here as well.
  EXPECT_EQ(observer->addressText(window), before);

  const Outcome doctor = session->quillow({"doctor"});
  // Doctor exits with 1 yet still prints its report, so parsed(), which expects 0, cannot be used.
  EXPECT_EQ(doctor.status, 1) << doctor.err;
  const Json checks = Json::parse(doctor.out).at("checks");
  const Json& typing = checks.back();
  EXPECT_EQ(typing.at("check"), "typing");
  EXPECT_EQ(typing.at("problem"), "waylandSession");
  EXPECT_NE(typing.at("hint").get<std::string>().find("Wayland"), std::string::npos);
  // Every check but the last, which is typing, must pass: with three checks, i takes 0 and 1.
  for (std::size_t i = 0; i + 1 < checks.size(); ++i) EXPECT_EQ(checks[i].at("ok"), true) << checks[i];
}

TEST_F(WaylandTest, TheCommandsThatNeedNoWindowInFrontWork) {
  const std::string first = parsed(session->quillow({"windows"})).at(0).at("uuid");
  EXPECT_EQ(parsed(session->quillow({"new-window-menu-items"})).size(), 2u);
  // A reply without a uuid gives an empty string, caught by the assertion below.
  const std::string second = parsed(session->quillow({"new-window", "menu_newNavigator"})).value("uuid", "");
  ASSERT_FALSE(second.empty());
  const auto tabs = observer->tabCount(first);
  ASSERT_TRUE(tabs);
  EXPECT_EQ(parsed(session->quillow({"new-tab", first})), Json::object());
  // new-tab answers with an empty object, so the new tab shows only in the count, which may lag
  // behind the command.
  EXPECT_TRUE(eventually([&] { return observer->tabCount(first) == *tabs + 1; }));
  EXPECT_EQ(parsed(session->quillow({"windows"})).size(), 2u);
  // The freshly opened window counts as blank and closes, while the first one must survive the
  // same command.
  EXPECT_EQ(parsed(session->quillow({"close-window-if-blank", second})), (Json{{"closed", true}}));
  EXPECT_EQ(parsed(session->quillow({"close-window-if-blank", first})), (Json{{"closed", false}}));
}

}  // namespace
}  // namespace quillow
