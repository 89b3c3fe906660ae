#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ax/platform.h"
#include "browser/model.h"
#include "support/process.h"

namespace quillow::testing {

// How long a test waits for Firefox to show what it is bound to show before it calls it a hang:
// Firefox can take seconds on a loaded machine.
inline constexpr double kFirefoxHangSeconds = 60;

// A Firefox in a private headless session, started by scripts/browser-session: its directory
// holds the session's environment ("env"), Firefox's process id ("browser.pid") and a folder for
// pages.
class FirefoxSession {
 public:
  // The session in `directory`, whose browser `bundleId` names.
  explicit FirefoxSession(std::string directory, std::string bundleId = "org.mozilla.firefox");

  // The variables a program needs to reach the session's Firefox.
  const std::map<std::string, std::string>& environment() const { return environment_; }
  pid_t firefoxPid() const;
  // The Firefox program the session runs.
  std::string program() const;
  // Writes a page into the session's folder of pages; its file:// address.
  std::string writePage(const std::string& name, const std::string& html) const;
  const std::string& bundleId() const { return bundleId_; }
  // Runs the quillow under test with these arguments and "--bundle-id" the browser's, in
  // the session, bounded so that a hang fails the test instead of stalling the run.
  Outcome quillow(std::vector<std::string> arguments) const;

 private:
  std::string directory_;
  std::string bundleId_;
  std::map<std::string, std::string> environment_;
};

// Firefox as the tests look at it: through quillow's own accessibility layer and Firefox model,
// in this process, which joins the session's environment.
class FirefoxObserver {
 public:
  explicit FirefoxObserver(const FirefoxSession& session);

  // The window with this UUID, or nothing (also when Firefox did not answer).
  std::optional<ax::Element> window(const std::string& uuid);
  // The window's tab count; nothing when it cannot be read.
  std::optional<std::size_t> tabCount(const std::string& uuid);
  // The window's name (its title, which shows the loaded page's); nothing when it cannot be read.
  std::optional<std::string> title(const std::string& uuid);
  // The text in the window's address field; nothing when it cannot be read.
  std::optional<std::string> addressText(const std::string& uuid);
  // The role and class of each of the application's top-level elements ("frame BrowserRootView"),
  // in order; nothing when they cannot be read.
  std::optional<std::vector<std::string>> topLevels();

 private:
  std::optional<ax::Element> application();
  std::unique_ptr<ax::Platform> platform_;
  std::string bundleId_;
  const BrowserModel* model_ = nullptr;
};

// The directory of the Firefox session that the tests share: "firefox" in the tests' TMPDIR
// (each Firefox the tests run against has a TMPDIR of its own).
std::string firefoxSessionDirectory();

// Checks `condition` every 50 ms until it holds; false when it still does not after `seconds`.
bool eventually(const std::function<bool()>& condition, double seconds = kFirefoxHangSeconds);

}  // namespace quillow::testing
