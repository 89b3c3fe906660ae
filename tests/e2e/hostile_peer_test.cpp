// quillow against an application of the test's own on a real accessibility bus (a private
// headless session without a browser, tests/support/fake_application.h) that answers as an
// attacker or a broken program would: counts made up, answers just inside each request's limit,
// names full of terminal controls. Every run ends by its deadline, and what it prints is inert.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/fake_application.h"
#include "support/firefox_session.h"
#include "support/process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::FakeApplication;
using testing::Outcome;

class HostilePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    session_ = std::make_unique<testing::FirefoxSession>(std::string(tmp != nullptr ? tmp : "/tmp") + "/bare");
  }
  // Runs quillow for "Firefox" in the session, and how long it took.
  Outcome quillow(std::vector<std::string> arguments, double& seconds) const {
    arguments.insert(arguments.end(), {"--bundle-id", "org.mozilla.firefox"});
    const auto started = std::chrono::steady_clock::now();
    Outcome outcome = testing::runProcess(QUILLOW_BINARY, arguments,
                                          testing::RunOptions{session_->environment(), -1, 120});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return outcome;
  }
  // The UUID of the fake's one window, as quillow lists it.
  std::string onlyWindow() const {
    double seconds = 0;
    const Outcome listed = quillow({"windows"}, seconds);
    EXPECT_EQ(listed.status, 0) << listed.err;
    const Json windows = Json::parse(listed.out);
    return windows.size() == 1 ? windows[0].at("uuid").get<std::string>() : std::string();
  }

  std::unique_ptr<testing::FirefoxSession> session_;
};

// A window that claims 2,147,483,647 actions: looking one up by name would ask for each.
TEST_F(HostilePeerTest, AMadeUpCountOfActionsDrivesNoLoop) {
  FakeApplication fake(session_->environment(), "Firefox");
  FakeApplication::Node window;
  window.actions = 2147483647;
  fake.add(0, window);
  fake.start();
  const std::string uuid = onlyWindow();
  ASSERT_FALSE(uuid.empty());
  double seconds = 0;
  const Outcome raised = quillow({"raise", uuid, "--timeout", "1000"}, seconds);
  EXPECT_NE(raised.status, 0);
  EXPECT_LT(fake.requests(), 100);
  EXPECT_LT(seconds, 10) << "the run went on past its deadline";
}

// Each answer comes after 900 ms, inside one request's limit of a second: the run still ends by
// its timeout and one second more, never after as many seconds as it makes requests.
TEST_F(HostilePeerTest, ASlowPeerCannotStretchARunPastItsDeadline) {
  FakeApplication fake(session_->environment(), "Firefox");
  for (int i = 0; i < 60; ++i) fake.add(0, FakeApplication::Node{});
  fake.start();
  fake.delayAnswers(900);
  for (const std::vector<std::string>& command : {std::vector<std::string>{"windows", "--timeout", "1000"},
                                                  std::vector<std::string>{"doctor", "--timeout", "1000"}}) {
    SCOPED_TRACE(command[0]);
    double seconds = 0;
    const Outcome outcome = quillow(command, seconds);
    EXPECT_EQ(outcome.status, 5) << outcome.err;
    // The deadline is two seconds; the rest is a margin for a loaded machine.
    EXPECT_LT(seconds, 6) << "the run went on past its deadline";
  }
}

// Names with DEL, C1 controls (a CSI) and the line and paragraph separators come out escaped.
TEST_F(HostilePeerTest, TerminalControlsInNamesComeOutEscaped) {
  FakeApplication fake(session_->environment(), "Firefox");
  FakeApplication::Node frame;
  frame.active = true;
  const auto window = fake.add(0, frame);
  const auto toolbar = fake.add(window, FakeApplication::Node{"tool bar", "", {{"id", "toolbar-menubar"}}});
  const auto bar = fake.add(toolbar, FakeApplication::Node{"menu bar", "", {{"id", "main-menubar"}}});
  const auto menu = fake.add(bar, FakeApplication::Node{"menu", "File", {{"id", "file-menu"}}});
  fake.add(menu, FakeApplication::Node{"menu item", "New\x7f\u009b" "31mWindow\u2028\u2029", {{"id", "menu_newNavigator"}}});
  fake.start();
  double seconds = 0;
  const Outcome listed = quillow({"new-window-menu-items"}, seconds);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(R"(New\u007f\u009b31mWindow\u2028\u2029)"), std::string::npos) << listed.out;
  for (const std::string raw : {"\x7f", "\u009b", "\u2028", "\u2029"}) EXPECT_EQ(listed.out.find(raw), std::string::npos);
  EXPECT_EQ(Json::parse(listed.out)[0].at("profileName"), "New\x7f\u009b" "31mWindow\u2028\u2029");
}

// With accessibility switched off in the session, doctor says so and how to switch it on.
TEST_F(HostilePeerTest, AccessibilityOffIsNamedWithTheCommandThatSwitchesItOn) {
  const auto set = [&](const char* value) {
    return testing::runProcess("/usr/bin/dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                             "string:IsEnabled", std::string("variant:boolean:") + value},
                               session_->environment());
  };
  ASSERT_EQ(set("false").status, 0);
  double seconds = 0;
  const Outcome doctor = quillow({"doctor"}, seconds);
  ASSERT_EQ(set("true").status, 0);
  EXPECT_EQ(doctor.status, 3) << doctor.err;
  const Json check = Json::parse(doctor.out).at("checks").at(0);
  EXPECT_EQ(check.at("problem"), "accessibilityOff");
  EXPECT_NE(check.at("hint").get<std::string>().find("gsettings set org.gnome.desktop.interface toolkit-accessibility true"),
            std::string::npos)
      << check;
}

}  // namespace
}  // namespace quillow
