// load-url into a Chromium that is a native Wayland client (its Ozone Wayland platform), in a
// headless Wayland session, its keys through the tests' remote-desktop portal: typed as into
// Firefox, and a profile's window too.
#include <gtest/gtest.h>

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
using testing::eventually;

TEST(WaylandChromiumTest, LoadUrlTypesThroughThePortalIntoTheNamedWindow) {
  const FirefoxSession session(testing::firefoxSessionDirectory(), "org.chromium.Chromium");
  FirefoxObserver observer(session);
  const testing::TempDir temp;
  const testing::TestPortal portal(session, 2, "grant", temp.file("tokens.json"), temp.file("portal.log"));
  const std::string first = testing::activeWindow(session);
  ASSERT_FALSE(first.empty());

  // A second profile's window, which takes the focus: each run types into the one it names.
  const Outcome opened = session.quillow({"new-window", "NewWindow?profile=Profile%201", "--timeout", "20000"});
  ASSERT_EQ(opened.status, 0) << opened.err;
  const std::string second = Json::parse(opened.out).at("uuid");
  for (const std::string& window : {second, first}) {
    const std::string title = "Chromium" + window.substr(0, 8);
    const std::string page = session.writePage(title + ".html", "<title>" + title + "</title>");
    const Outcome loaded = session.quillow({"load-url", window, page, "--timeout", "20000"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "{}\n");
    EXPECT_TRUE(eventually([&] { return observer.title(window).value_or("").starts_with(title); }))
        << observer.title(window).value_or("(no title)");
  }
  EXPECT_EQ(portal.count("asked"), 1u);  // the first run asked; the second used its consent
  EXPECT_EQ(portal.count("restored"), 1u);
  EXPECT_EQ(session.quillow({"close-window-if-blank", second}).status, 0);
}

}  // namespace
}  // namespace quillow
