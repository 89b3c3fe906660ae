#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "ax/application.h"
#include "ax/visit_budget.h"
#include "base/clock.h"
#include "base/failure.h"
#include "browser/model.h"
#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

// Why a check is not ok.
enum class Problem { notTrusted, notRunning, ambiguous, missing, noAnswer, cannotType };

std::string_view problemName(Problem problem) {
  switch (problem) {
    case Problem::notTrusted: return "notTrusted";
    case Problem::notRunning: return "notRunning";
    case Problem::ambiguous: return "ambiguous";
    case Problem::missing: return "missing";
    case Problem::noAnswer: return "noAnswer";
    case Problem::cannotType: return "cannotType";
  }
  return {};
}

// The failure a run ends with when this is its first problem.
Failure failureOf(Problem problem) {
  switch (problem) {
    case Problem::notTrusted: return Failure::notTrusted;
    case Problem::notRunning: return Failure::notRunning;
    case Problem::ambiguous: return Failure::failed;
    case Problem::missing: return Failure::notFound;
    case Problem::noAnswer: return Failure::timedOut;
    case Problem::cannotType: return Failure::failed;
  }
  return Failure::failed;
}

// One sentence for a person: what the problem means and what to do about it. The platform gives
// those of trust and of the running browser.
std::string hint(std::string_view check, Problem problem, const std::string& runningHint) {
  switch (problem) {
    case Problem::notTrusted:
    case Problem::ambiguous:
    case Problem::cannotType: return {};  // given with the finding
    case Problem::notRunning:
      if (!runningHint.empty()) return runningHint;
      return "No running application has this bundle identifier: name the browser to use with --bundle-id.";
    case Problem::noAnswer: return "The browser did not answer within one second; try again when it is less busy.";
    case Problem::missing: break;
  }
  if (check == "menuBar") return "The browser shows no menu bar, which new-window and new-tab need.";
  if (check == "newWindowEntries") return "No menu holds a New Window entry, which new-window needs.";
  if (check == "newTabItem") return "The menu bar holds no New Tab item, which new-tab needs.";
  if (check == "addressField") {
    return "The window shows no address field, which load-url and close-window-if-blank need; show its toolbar.";
  }
  if (check == "raise") {
    return "Nothing brings this browser's windows to the front here (no X server, and no action of the window's "
           "own, as with Firefox 140 on Wayland): raise, and load-url on a window that is not in front, cannot work. "
           "Use Firefox 153 or later, or an X11 session.";
  }
  return "The window has no close button, which close-window-if-blank needs.";  // closeButton
}

// The hint of a check that got no answer because it ran out of elements to read.
std::string_view overBudgetHint() {
  static const std::string text =
      "The check stopped after reading as many elements of the browser as quillow reads in one search (" +
      std::to_string(ax::kMaxVisitsPerSearch) + ") or in one doctor run (" + std::to_string(ax::kMaxVisitsPerDoctorRun) +
      "): the browser shows far more elements than a browser normally does; close windows or tabs, or check the "
      "bundle identifier.";
  return text;
}

// What one check found: its problem, if any, and its members beyond the common ones. A problem
// may come with its own name (a platform's more precise one, reported in place of the kind's)
// and its own hint.
struct Finding {
  std::optional<Problem> problem;
  Json members = Json::object();
  std::string name{};
  std::string hint{};
};

// The finding for a lookup: ok with a value, missing when absent.
template <class T>
Finding found(const ax::Read<T>& read, Json members = Json::object()) {
  if (!read.answered()) return {Problem::noAnswer, std::move(members)};
  if (!read) return {Problem::missing, std::move(members)};
  return {std::nullopt, std::move(members)};
}

// The checks made so far, in order, and the first problem among them.
class Report {
 public:
  explicit Report(std::string runningHint) : runningHint_(std::move(runningHint)) {}

  // Makes the check `name` with `look`, which returns its Finding, and lists it with the time
  // it took.
  template <class Look>
  void check(std::string_view name, Look&& look) {
    const double started = monotonicSeconds();
    const auto refusedBefore = ax::VisitBudget::refusals();
    Finding finding = look();
    const double ms = (monotonicSeconds() - started) * 1000;
    // A read refused for want of budget is what left this check without an answer.
    const bool overBudget = ax::VisitBudget::refusals() != refusedBefore;
    Json entry{{"check", name}, {"ok", !finding.problem}, {"ms", std::round(ms * 1000) / 1000}};
    for (auto& [key, value] : finding.members.items()) entry[key] = std::move(value);
    if (finding.problem) {
      entry["problem"] = finding.name.empty() ? std::string(problemName(*finding.problem)) : finding.name;
      entry["hint"] = !finding.hint.empty()                                   ? finding.hint
                      : *finding.problem == Problem::noAnswer && overBudget ? std::string(overBudgetHint())
                                                                              : hint(name, *finding.problem, runningHint_);
      if (!first_) first_ = *finding.problem;
    }
    checks_.push_back(std::move(entry));
  }

  // Writes {"healthy", "checks"}, then throws the failure of the first check that is not ok.
  void conclude(int fd) const {
    output(Json{{"healthy", !first_}, {"checks", checks_}}, fd);
    if (first_) fail(failureOf(*first_));
  }

 private:
  std::string runningHint_;
  Json checks_ = Json::array();
  std::optional<Problem> first_;
};

// The main window, or the first one when none is main; nothing without windows.
std::optional<BrowserWindow> mainOrFirst(std::vector<BrowserWindow>& windows) {
  for (BrowserWindow& window : windows) {
    if (window.isMain == true) return std::move(window);
  }
  if (windows.empty()) return std::nullopt;
  return std::move(windows.front());
}

// The checks of one window's controls.
void checkWindow(Report& report, const BrowserModel& model, const BrowserWindow& window) {
  const Json where{{"window", window.uuid}};
  report.check("addressField", [&] { return found(model.addressField(window.element), where); });
  report.check("tabBar", [&] {
    const auto bar = model.tabBar(window.element);
    if (!bar.answered()) return Finding{Problem::noAnswer, where};
    Json members = where;
    members["found"] = bar->found;
    members["count"] = bar->buttons.size();
    return Finding{std::nullopt, std::move(members)};
  });
  report.check("closeButton", [&] { return found(model.closeControl(window.element), where); });
  // Listed only where raising depends on what the desktop offers.
  if (auto raisable = model.canRaise(window.element)) {
    report.check("raise", [&] {
      if (!raisable->answered()) return Finding{Problem::noAnswer, where};
      if (*raisable == true) return Finding{std::nullopt, where};
      return Finding{Problem::missing, where};
    });
  }
}

// The checks of what the commands look up in the browser, through the functions they use.
void checkBrowser(Report& report, const Browser& browser, double timeout) {
  const BrowserModel& model = browser.model;
  const ax::Element& application = browser.application;
  report.check("menuBar", [&] { return found(model.menuBar(application)); });
  report.check("newWindowEntries", [&] {
    const auto entries = model.newWindowMenuItems(application, timeout);
    if (!entries.answered()) return Finding{Problem::noAnswer};
    return Finding{entries->empty() ? std::optional(Problem::missing) : std::nullopt, {{"count", entries->size()}}};
  });
  report.check("newTabItem", [&] { return found(model.newTabControl(application, std::nullopt)); });
  std::optional<BrowserWindow> window;
  report.check("windows", [&] {
    auto windows = windowsWithMain(model, application);
    if (!windows.answered()) return Finding{Problem::noAnswer};
    const std::size_t count = windows->size();
    window = mainOrFirst(*windows);
    return Finding{std::nullopt, {{"count", count}}};
  });
  if (window) checkWindow(report, model, *window);
}

// Where the platform types text with keys: whether they would reach the browser.
void checkTyping(Report& report, ax::Platform& platform, std::string_view bundleId) {
  ax::Typing typing;
  report.check("typing", [&] {
    typing = platform.typing(bundleId);
    Json members{{"route", typing.route}};
    if (typing.version != 0) members["version"] = typing.version;
    if (!typing.consent.empty()) members["consent"] = typing.consent;
    if (!typing.problem) return Finding{std::nullopt, std::move(members)};
    return Finding{Problem::cannotType, std::move(members), std::move(typing.problem->problem),
                   std::move(typing.problem->hint)};
  });
}

}  // namespace

void doctorCommand(const Options& options, Context& context) {
  ax::Platform& platform = context.platform;
  Report report(platform.runningHint(options.bundleId));
  bool trusted = false;
  report.check("trusted", [&] {
    auto problem = platform.trustFor(options.bundleId);
    trusted = !problem;
    if (trusted) return Finding{};
    return Finding{Problem::notTrusted, Json::object(), std::move(problem->problem), std::move(problem->hint)};
  });
  std::optional<Browser> browser;
  if (trusted) {
    report.check("running", [&] {
      const auto running = ax::runningInstances(platform, options.bundleId);
      if (!running.answered()) return Finding{Problem::noAnswer};
      if (running->empty()) return Finding{Problem::notRunning};
      if (std::string rivals = ax::ambiguity(*running); !rivals.empty()) {
        return Finding{Problem::ambiguous, Json::object(), {}, std::move(rivals)};
      }
      const ax::RunningApplication& instance = running->front();
      browser.emplace(Browser{ax::applicationElement(platform, instance.processIdentifier), modelFor(instance)});
      return Finding{std::nullopt, {{"pid", instance.processIdentifier}}};
    });
  }
  if (browser) {
    {
      // However wide the browser's tree, the run reads a bounded number of elements.
      const ax::VisitBudget budget(ax::kMaxVisitsPerDoctorRun);
      checkBrowser(report, *browser, options.timeout);
    }
    if (platform.typing(options.bundleId).typesKeys) checkTyping(report, platform, options.bundleId);
  }
  report.conclude(context.outputFd);
}

}  // namespace quillow
