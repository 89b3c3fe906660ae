// Where load-url's keys go on a real desktop: only into the named window's field, while it holds
// the focus. A window of the test's own (xev, which logs every key it receives) takes the X focus
// at moments spread over the typing; and two runs type at once. Against the Firefox of the shared
// session (see firefox_test.cpp).
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>

#include "platform/atspi/x11.h"
#include "support/firefox_session.h"
#include "support/temp_dir.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::FirefoxObserver;
using testing::FirefoxSession;
using testing::eventually;

// A quillow run going on in the background.
class Background {
 public:
  Background(const FirefoxSession& session, const std::vector<std::string>& arguments, const std::string& out)
      : out_(out), fd_(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    std::vector<std::string> withBrowser = arguments;
    withBrowser.insert(withBrowser.end(), {"--bundle-id", "org.mozilla.firefox"});
    // Another quillow may be measured the same way (an earlier one, say).
    const char* other = std::getenv("QUILLOW_RACE_BINARY");
    pid_ = testing::spawnProcess(other != nullptr ? other : QUILLOW_BINARY, withBrowser, session.environment(), fd_, fd_);
  }
  ~Background() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }
  // True once it has ended; its status then.
  bool ended() {
    if (!ended_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return ended_;
  }
  int status() const { return status_; }
  void signal(int number) const {
    if (!ended_) kill(pid_, number);
  }
  std::string output() const { return testing::readFile(out_); }

 private:
  std::string out_;
  int fd_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// xev, in a window of its own, logging every key it receives.
class KeyLogger {
 public:
  explicit KeyLogger(const FirefoxSession& session) : log_(dir_.file("xev.log")) {
    const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = testing::spawnProcess("/usr/bin/stdbuf", {"-oL", "xev", "-event", "keyboard"}, session.environment(), fd, fd);
    close(fd);
    std::smatch found;
    eventually([&] {
      const std::string text = testing::readFile(log_);
      if (!std::regex_search(text, found, std::regex("Outer window is (0x[0-9a-f]+)"))) return false;
      window_ = static_cast<std::uint32_t>(std::stoul(found[1].str(), nullptr, 16));
      return true;
    });
  }
  ~KeyLogger() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::uint32_t window() const { return window_; }
  // The keys pressed into it so far, and how many of them were Return.
  std::pair<int, int> presses() const {
    const std::string text = testing::readFile(log_);
    int keys = 0, returns = 0;
    for (std::size_t at = text.find("KeyPress event"); at != std::string::npos; at = text.find("KeyPress event", at + 1)) {
      ++keys;
      const std::size_t line = text.find('\n', text.find('\n', at) + 1);
      if (text.substr(at, line - at).find("Return") != std::string::npos) ++returns;
    }
    return {keys, returns};
  }

 private:
  testing::TempDir dir_;
  std::string log_;
  pid_t pid_ = -1;
  std::uint32_t window_ = 0;
};

class FirefoxTypingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new FirefoxSession(testing::firefoxSessionDirectory());
    observer = new FirefoxObserver(*session);
  }
  static void TearDownTestSuite() {
    delete observer;
    delete session;
  }
  std::string openWindow() const {
    const testing::Outcome opened = session->quillow({"new-window", "menu_newNavigator"});
    EXPECT_EQ(opened.status, 0) << opened.err;
    return Json::parse(opened.out).value("uuid", "");
  }
  // Ends a run, bounded so that a hang fails the test.
  static void finish(Background& run) { ASSERT_TRUE(eventually([&] { return run.ended(); })) << "load-url hangs"; }

  testing::TempDir dir;
  static FirefoxSession* session;
  static FirefoxObserver* observer;
};

FirefoxSession* FirefoxTypingTest::session = nullptr;
FirefoxObserver* FirefoxTypingTest::observer = nullptr;

// The other window takes the focus once the field holds so many characters of the text (the
// last moment: after the whole text, before it is confirmed). Whatever the moment, the other
// window gets at most the one key already on its way, never Return, and a run that says it
// loaded the page did.
TEST_F(FirefoxTypingTest, KeysStopTheMomentTheFocusLeavesAndOnlyALoadIsASuccess) {
  KeyLogger logger(*session);
  ASSERT_NE(logger.window(), 0u) << "no key logger";
  auto display = atspi::x11::Display::open(session->environment().at("DISPLAY"), "");
  ASSERT_TRUE(display);
  const std::string window = openWindow();
  int runs = 0, stray = 0, returns = 0, falseSuccesses = 0, loads = 0;
  // More rounds where QUILLOW_RACE_ROUNDS asks for them, to measure.
  const char* asked = std::getenv("QUILLOW_RACE_ROUNDS");
  const int rounds = asked != nullptr ? std::max(1, std::atoi(asked)) : 1;
  std::vector<std::size_t> moments;
  for (int round = 0; round < rounds; ++round) moments.insert(moments.end(), {0, 1, 6, 12, 20, 30, 45, 60, 1000});
  for (const std::size_t moment : moments) {
    SCOPED_TRACE("focus taken at " + std::to_string(moment) + " characters");
    const std::string title = "Race " + std::to_string(runs) + " at " + std::to_string(moment) + ".";
    const std::string page =
        session->writePage("race-" + std::to_string(runs) + ".html", "<title>" + title + "</title>");
    const auto [keysBefore, returnsBefore] = logger.presses();
    const auto started = std::chrono::steady_clock::now();
    Background run(*session, {"load-url", window, page}, dir.file("run.out"));
    // The field holds the first characters of the page's address once quillow types them; the
    // address shown before is no prefix of it.
    eventually([&] {
      const auto typed = observer->addressText(window);
      return run.ended() || (typed && page.starts_with(*typed) && typed->size() >= std::min(moment, page.size()));
    });
    EXPECT_TRUE(display->activate(logger.window()));
    finish(run);
    std::cout << "focus taken at " << moment << " characters: status " << run.status() << " after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n";
    const auto [keysAfter, returnsAfter] = logger.presses();
    ++runs;
    stray += keysAfter - keysBefore;
    returns += returnsAfter - returnsBefore;
    EXPECT_LE(keysAfter - keysBefore, 1) << "keys went on into the other window";
    EXPECT_EQ(returnsAfter, returnsBefore) << "Return pressed into the other window";
    if (run.status() == 0) {
      const bool loaded = eventually([&] { return observer->title(window).value_or("").starts_with(title); }, 10);
      if (loaded) ++loads;
      if (!loaded) ++falseSuccesses;
      EXPECT_TRUE(loaded) << "success without the page";
    } else {
      EXPECT_TRUE(run.status() == 1 || run.status() == 5) << run.output();
    }
  }
  std::cout << "focus race: " << runs << " runs, " << loads << " loaded, " << stray << " keys into the other window, "
            << returns << " Returns there, " << falseSuccesses << " successes without a load\n";
}

// A run stopped by a signal at any point of its typing leaves no key or modifier down.
TEST_F(FirefoxTypingTest, ARunStoppedWhileTypingLeavesNoKeyDown) {
  auto display = atspi::x11::Display::open(session->environment().at("DISPLAY"), "");
  ASSERT_TRUE(display);
  const std::string window = openWindow();
  const std::string page = session->writePage("stopped.html", "<title>Stopped</title>");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (const std::size_t moment : {0u, 5u, 15u, 30u}) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " at " + std::to_string(moment) + " characters");
      Background run(*session, {"load-url", window, page}, dir.file("run.out"));
      eventually([&] {
        const auto typed = observer->addressText(window);
        return run.ended() || (typed && page.starts_with(*typed) && typed->size() >= moment);
      });
      run.signal(signal);
      finish(run);
      EXPECT_EQ(display->modifiers().value_or(0xffff) & 0xff, 0) << "a modifier is held or locked";
    }
  }
}

// Two runs at once, on two windows: they take turns, and both pages load.
TEST_F(FirefoxTypingTest, TwoRunsAtOnceBothLoadTheirPages) {
  const std::string first = openWindow();
  const std::string second = openWindow();
  const std::string one = session->writePage("together-1.html", "<title>Together one</title>");
  const std::string two = session->writePage("together-2.html", "<title>Together two</title>");
  Background a(*session, {"load-url", first, one, "--timeout", "20000"}, dir.file("a.out"));
  Background b(*session, {"load-url", second, two, "--timeout", "20000"}, dir.file("b.out"));
  finish(a);
  finish(b);
  EXPECT_EQ(a.status(), 0) << a.output();
  EXPECT_EQ(b.status(), 0) << b.output();
  EXPECT_TRUE(eventually([&] { return observer->title(first).value_or("").starts_with("Together one"); }));
  EXPECT_TRUE(eventually([&] { return observer->title(second).value_or("").starts_with("Together two"); }));
}

}  // namespace
}  // namespace quillow
