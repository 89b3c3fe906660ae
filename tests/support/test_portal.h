#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/firefox_session.h"

namespace quillow::testing {

// The tests' remote-desktop portal (test_portal.py) serving on a session's bus until the object
// goes: it asks as `answer` says ("grant", "decline", "never"), takes the restore tokens listed in
// the file `tokens`, and logs what it does to `log`.
class TestPortal {
 public:
  TestPortal(const FirefoxSession& session, int version, const std::string& answer, const std::string& tokens,
             std::string log);
  ~TestPortal();
  TestPortal(const TestPortal&) = delete;
  TestPortal& operator=(const TestPortal&) = delete;

  // What it did, in order: one object per thing ("asked", "restored", "keysym", ...).
  std::vector<nlohmann::json> events() const;
  // How many times it did `event`.
  std::size_t count(const std::string& event) const;

 private:
  std::string log_;
  pid_t pid_ = -1;
};

// The window that is the active one, once the session has one; empty (a failure added) when
// none becomes active in time.
std::string activeWindow(const FirefoxSession& session);

}  // namespace quillow::testing
