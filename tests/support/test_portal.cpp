/*
 * Runs the portal script as a child process and learns what it does solely from its log, which is
 * read afresh for each query. The constructor blocks on that log, so a test goes on once the
 * portal has reported in or the wait has run out.
 */
#include "support/test_portal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

namespace quillow::testing {

TestPortal::TestPortal(const FirefoxSession& session, int version, const std::string& answer,
                       const std::string& tokens, std::string log)
    : log_(std::move(log)) {
  pid_ = spawnProcess("/usr/bin/python3",
                      {QUILLOW_TEST_PORTAL, "serve", "--version", std::to_string(version), "--answer", answer,
                       "--tokens", tokens, "--log", log_},
                      session.environment(), -1, -1);
  // ADD_FAILURE does not throw, so the object is still built and its destructor still ends the
  // child.
  if (!eventually([&] { return count("ready") == 1; })) ADD_FAILURE() << "the test portal did not start";
}

TestPortal::~TestPortal() {
  kill(pid_, SIGTERM);
  int status = 0;
  // Reaps the child, so no zombie stays and nothing more is logged afterwards.
  waitpid(pid_, &status, 0);
}

std::vector<nlohmann::json> TestPortal::events() const {
  std::vector<nlohmann::json> events;
  // A log that cannot be opened yields no events, so count gives 0 and the constructor keeps
  // polling.
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) events.push_back(nlohmann::json::parse(line));
  }
  return events;
}

std::size_t TestPortal::count(const std::string& event) const {
  std::size_t n = 0;
  for (const nlohmann::json& e : events()) n += e.at("event") == event;
  return n;
}

std::string activeWindow(const FirefoxSession& session) {
  std::string uuid;
  eventually([&] {
    const Outcome windows = session.quillow({"windows"});
    // A failed run counts as not yet and is tried again.
    if (windows.status != 0) return false;
    for (const nlohmann::json& window : nlohmann::json::parse(windows.out)) {
      if (window.at("isMain") == true) uuid = window.at("uuid");
    }
    return !uuid.empty();
  });
  EXPECT_FALSE(uuid.empty()) << "no window of " << session.bundleId() << " became the active one";
  return uuid;
}

}  // namespace quillow::testing
