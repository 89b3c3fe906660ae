/*
 * Connects tests to a Firefox session that is already running, from the files in its directory.
 * FirefoxSession reads the environment once, at construction, and hands it to the quillow
 * processes it runs; FirefoxObserver puts the same variables into the test process and looks at
 * the browser from there. Each observer query finds the application afresh, then its window by
 * UUID, then the detail asked for, and gives nothing as soon as one step fails. Tests can poll
 * such queries with eventually().
 */
#include "support/firefox_session.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ax/application.h"
#include "ax/attributes.h"
#include "platform/atspi/platform.h"

namespace quillow::testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// A value written by printf %q: backslashes escape the next character.
std::string unquoted(const std::string& value) {
  std::string result;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    result.push_back(value[i]);
  }
  return result;
}

}  // namespace

FirefoxSession::FirefoxSession(std::string directory, std::string bundleId)
    : directory_(std::move(directory)), bundleId_(std::move(bundleId)) {
  // Lines other than export and unset are ignored, and a later line for the same name wins.
  std::istringstream lines(readFile(directory_ + "/env"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("export ")) {
      const std::string assignment = line.substr(7);
      // Only the first equals sign separates, so "export A=b=c" sets A to "b=c". An export without
      // one carries no value and is skipped.
      const auto equals = assignment.find('=');
      if (equals != std::string::npos) {
        environment_[assignment.substr(0, equals)] = unquoted(assignment.substr(equals + 1));
      }
    } else if (line.starts_with("unset ")) {
      // Emptied rather than removed: nothing quillow reads treats an empty value as set.
      std::istringstream names(line.substr(6));
      for (std::string name; names >> name;) environment_[name] = "";
    }
  }
}

std::string FirefoxSession::program() const {
  // The trailing newline must go, or it would become part of the program's path.
  std::string text = readFile(directory_ + "/browser.program");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string firefoxSessionDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the result would be "/firefox" at the root.
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/firefox";
}

// stol stops at the newline after the number, and throws if the file does not start with one.
pid_t FirefoxSession::firefoxPid() const { return static_cast<pid_t>(std::stol(readFile(directory_ + "/browser.pid"))); }

std::string FirefoxSession::writePage(const std::string& name, const std::string& html) const {
  const std::string path = directory_ + "/pages/" + name;
  // The unnamed stream is closed at the end of this statement, so the page is written out before
  // its address is returned. A page of the same name is replaced.
  std::ofstream(path) << html;
  return "file://" + path;
}

Outcome FirefoxSession::quillow(std::vector<std::string> arguments) const {
  // Appended at the end, so the caller's command and its arguments stay in front.
  arguments.insert(arguments.end(), {"--bundle-id", bundleId_});
  RunOptions options;
  options.environment = environment_;
  options.timeoutSeconds = kFirefoxHangSeconds;
  return runProcess(QUILLOW_BINARY, arguments, options);
}

FirefoxObserver::FirefoxObserver(const FirefoxSession& session) : bundleId_(session.bundleId()) {
  // Must come before the platform is created, so that it starts with the session's variables. They
  // replace existing values and stay set for the rest of the test process.
  for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
  platform_ = ax::atspiPlatform();
}

// Looks the browser up on every call, so a restarted Firefox is found again. It also sets model_,
// which is null until then: the other queries must go through here before they use it.
std::optional<ax::Element> FirefoxObserver::application() {
  const auto running = ax::firstRunningInstance(*platform_, bundleId_);
  if (!running) return std::nullopt;
  model_ = &modelFor(*running);
  return ax::applicationElement(*platform_, running->processIdentifier);
}

std::optional<ax::Element> FirefoxObserver::window(const std::string& uuid) {
  const auto app = application();
  if (!app) return std::nullopt;
  for (BrowserWindow& window : model_->windows(*app, WithMain::no).windows) {
    if (window.uuid == uuid) return std::move(window.element);
  }
  return std::nullopt;
}

std::optional<std::size_t> FirefoxObserver::tabCount(const std::string& uuid) {
  const auto found = window(uuid);
  if (!found) return std::nullopt;
  const auto bar = model_->tabBar(*found);
  // A tab bar that cannot be found gives nothing rather than a count of 0.
  if (!bar) return std::nullopt;
  return bar->buttons.size();
}

std::optional<std::string> FirefoxObserver::title(const std::string& uuid) {
  const auto found = window(uuid);
  if (!found) return std::nullopt;
  auto name = ax::attribute<std::string>(*found, "AXTitle");
  if (!name) return std::nullopt;
  return *std::move(name);
}

std::optional<std::string> FirefoxObserver::addressText(const std::string& uuid) {
  const auto found = window(uuid);
  if (!found) return std::nullopt;
  const auto field = model_->addressField(*found);
  if (!field) return std::nullopt;
  auto text = ax::attribute<std::string>(*field, "AXValue");
  if (!text) return std::nullopt;
  return *std::move(text);
}

std::optional<std::vector<std::string>> FirefoxObserver::topLevels() {
  const auto app = application();
  if (!app) return std::nullopt;
  const auto children = ax::children(*app);
  if (!children) return std::nullopt;
  std::vector<std::string> result;
  for (const ax::Element& child : *children) {
    const auto role = ax::attribute<std::string>(child, "AXRole");
    const auto className = ax::attribute<std::string>(child, "AXClass");
    // An attribute without an answer makes the whole list unreliable, so it is dropped. One that
    // was answered but has no value counts as empty: a frame without a class gives "frame " with
    // the space.
    if (!role.answered() || !className.answered()) return std::nullopt;
    result.push_back((role ? *role : std::string()) + " " + (className ? *className : std::string()));
  }
  return result;
}

// The condition is tested before the time, so it runs at least once even with 0 seconds, and once
// more after the last sleep. With 0.12 seconds and a quick condition, it is tested at about 0, 50,
// 100 and 150 ms before the result is false. A slow condition can overrun the limit, as it is not
// interrupted.
bool eventually(const std::function<bool()>& condition, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace quillow::testing
