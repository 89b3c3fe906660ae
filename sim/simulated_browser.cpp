/*
 * Plays a browser described by a scenario, without a real one. The constructor fills an in-memory
 * element tree and hangs callbacks on its windows, fields and menu items. `handle` turns a peer's
 * request into a read, write or action on that tree, which in turn runs those callbacks. Effects
 * with a delay wait in `events_` until `runDueEvents` is called, and `changed_` tells
 * `saveIfChanged` that the JSON state file is behind. Nothing here calls those two, so the owner's
 * loop has to, with `secondsToNextEvent` telling it how long it may wait.
 */
#include "sim/simulated_browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/file_descriptor.h"

namespace quillow::sim {

using ax::MemoryTree;
namespace status = ax::status;

// Two 64-bit draws supply the random digits. The generator is seeded at the first call and shared
// by later ones.
std::string freshUuid() {
  static std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  char text[37];
  // The literal 4 is the version digit of a random UUID. Or-ing 0x8000 onto 14 random bits sets
  // the variant, so the fourth group runs from 8000 to BFFF. The text is 36 characters long, and
  // the array's 37th holds the terminator.
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0x0FFF),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

// `tree_` is declared before `browser_`, so it already exists when `browser_` is built on it. The
// callbacks installed below capture `this`: the object has to stay at its address for as long as
// the tree or a queued event can call them.
SimulatedBrowser::SimulatedBrowser(const Scenario& scenario, std::string stateFile)
    : scenario_(scenario), stateFile_(std::move(stateFile)), browser_(tree_, scenario.menus) {
  // Serving for long and to anyone: what tests of the tree look back on would only grow.
  tree_->keepRecords(false);
  for (const auto& options : scenario_.windows) {
    auto w = options;
    // A window that has an identifier but no UUID keeps the empty UUID, and `state` reports it as
    // an empty text.
    if (w.uuid.empty() && !w.identifier) w.uuid = freshUuid();
    installWindow(browser_.addWindow(w), w.uuid);
  }
  for (const std::string& identifier : scenario_.profiles) {
    const NodeId entry = browser_.addProfileEntry(identifier);
    // The press is answered at once and the window comes later, even with a delay of 0, because
    // the work goes through the event queue.
    tree_->onAction(entry, "AXPress", [this](MemoryTree&, NodeId) {
      return refusedOr("pressNewWindow", [this] {
        // Windows still on their way count too, or a burst of presses could pass the limit during
        // the delay. With 998 open and 2 to come, the next press is refused.
        if (browser_.windows().size() + windowsToCome_ >= kMaxWindows) return status::actionUnsupported;
        // With a negative delay `after` queues nothing, so no event would ever take this count
        // back. Such a press succeeds and opens no window.
        if (scenario_.newWindowDelayMs >= 0) ++windowsToCome_;
        after(scenario_.newWindowDelayMs, [this] {
          --windowsToCome_;
          const std::string uuid = freshUuid();
          const auto window = browser_.addWindow({.uuid = uuid, .tabs = 1, .main = true}, true);
          browser_.makeMain(window);
          installWindow(window, uuid);
        });
        return status::success;
      });
    });
  }
  if (browser_.newTabItem != 0) {
    tree_->onAction(browser_.newTabItem, "AXPress", [this](MemoryTree&, NodeId) {
      return refusedOr("pressNewTab", [this] {
        // The same reckoning as for windows: open tabs plus those still waiting in the queue.
        if (browser_.tabCount() + tabsToCome_ >= kMaxTabs) return status::actionUnsupported;
        if (scenario_.newTabDelayMs >= 0) ++tabsToCome_;
        after(scenario_.newTabDelayMs, [this] {
          --tabsToCome_;
          // The main window is looked for when the event runs, not when the item was pressed, so a
          // window that became main in between gets the tab. If none is main, no tab is added, but
          // the press no longer counts as pending.
          for (const auto& window : browser_.windows()) {
            const auto* main = tree_->get(window.window, "AXMain");
            if (main != nullptr && *main == ax::IdValue(true)) {
              browser_.addTab(window);
              return;
            }
          }
        });
        return status::success;
      });
    });
  }
}

// Makes a window that is already in the tree respond to peers, for the scenario's windows and for
// those opened later. The callbacks hold their own copy of `window`, so they do not depend on the
// caller's object.
void SimulatedBrowser::installWindow(const BrowserTree::Window& window, const std::string& uuid) {
  uuids_[window.window] = uuid;
  tree_->onAction(window.window, "AXRaise", [this, window](MemoryTree&, NodeId) {
    return refusedOr("raise", [&] {
      browser_.makeMain(window);
      return status::success;
    });
  });
  // Writing true takes the same path as AXRaise. Writing false clears the mark on this window
  // alone and promotes no other, so it can leave the browser without a main window.
  tree_->onWrite(window.window, "AXMain", [this, window](MemoryTree& tree, NodeId node, const ax::IdValue& value) {
    return refusedOr("setMain", [&] {
      if (value == ax::IdValue(true)) {
        browser_.makeMain(window);
      } else if (value == ax::IdValue(false)) {
        tree.set(node, "AXMain", false);
      } else {
        return status::illegalArgument;
      }
      return status::success;
    });
  });
  if (window.addressField != 0) {
    const NodeId field = window.addressField;
    tree_->onWrite(field, "AXFocused", [this](MemoryTree& tree, NodeId node, const ax::IdValue& value) {
      return refusedOr("focus", [&] {
        if (!std::holds_alternative<bool>(value)) return status::illegalArgument;
        tree.set(node, "AXFocused", value);
        return status::success;
      });
    });
    // Writing only stores the text. It counts as loaded once AXConfirm is performed.
    tree_->onWrite(field, "AXValue", [this](MemoryTree& tree, NodeId node, const ax::IdValue& value) {
      return refusedOr("setValue", [&] {
        if (!std::holds_alternative<std::string>(value)) return status::illegalArgument;
        tree.set(node, "AXValue", value);
        return status::success;
      });
    });
    // Each confirmation appends the field's current text, so writing "a" and confirming twice
    // records "a" two times. A value that is missing or not a text is recorded as an empty text,
    // which keeps one entry per confirmation.
    tree_->onAction(field, "AXConfirm", [this, window](MemoryTree& tree, NodeId node) {
      return refusedOr("confirm", [&] {
        const auto* value = tree.get(node, "AXValue");
        const auto* text = value != nullptr ? std::get_if<std::string>(value) : nullptr;
        loaded_[window.window].push_back(text != nullptr ? *text : std::string());
        return status::success;
      });
    });
  }
  if (window.closeButton != 0) {
    tree_->onAction(window.closeButton, "AXPress", [this, window](MemoryTree&, NodeId) {
      return refusedOr("pressClose", [&] {
        // Read before the window is removed, while its node can still be asked.
        const auto* main = tree_->get(window.window, "AXMain");
        const bool wasMain = main != nullptr && *main == ax::IdValue(true);
        browser_.removeWindow(window);
        uuids_.erase(window.window);
        loaded_.erase(window.window);
        // As in the real browser, the next window front to back becomes the main one.
        const auto rest = browser_.windows();
        // Closing a window that was not main leaves the main one as it is.
        if (wasMain && !rest.empty()) browser_.makeMain(rest.front());
        return status::success;
      });
    });
  }
}

// Runs `act` unless the scenario lists `action` among its refusals. A refused action therefore has
// no effect on the tree or the queue.
ax::Status SimulatedBrowser::refusedOr(const char* action, const std::function<ax::Status()>& act) {
  if (!scenario_.refuse.contains(action)) return act();
  // A refusal, as the platform words one; its generic failure would mean "no answer".
  const bool isWrite = std::string_view(action) == "setMain" || std::string_view(action) == "focus" ||
                       std::string_view(action) == "setValue";
  return isWrite ? status::attributeUnsupported : status::actionUnsupported;
}

void SimulatedBrowser::after(int delayMs, std::function<void()> event) {
  if (delayMs < 0) return;  // never
  // Keyed by due time in seconds: 250 ms asked for at 10.0 is due at 10.25. A multimap keeps
  // events with equal times in the order they were added.
  events_.emplace(monotonicSeconds() + delayMs / 1000.0, std::move(event));
}

std::optional<double> SimulatedBrowser::secondsToNextEvent() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first - monotonicSeconds();
}

void SimulatedBrowser::runDueEvents() {
  bool ran = false;
  // The clock is read again on each turn, so an event that falls due while another runs is handled
  // in the same call.
  while (!events_.empty() && events_.begin()->first <= monotonicSeconds()) {
    // Taken out of the queue before it is called, so an event may itself queue others without
    // disturbing this loop.
    auto event = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    event();
    ran = true;
  }
  // Set even if an event found nothing to do, such as a new tab without a main window. That costs
  // one rewrite of the file with the same contents.
  if (ran) changed_ = true;
}

SimulatedBrowser::Answer SimulatedBrowser::handle(const ax::wire::Request& request) {
  // The delay is only reported to the caller; nothing here waits. This one covers the single name,
  // and a read of several names replaces it below.
  Answer answer{{request.number, status::success, {}}, delayFor(std::span(&request.name, 1))};
  ax::wire::Reply& reply = answer.reply;
  switch (request.operation) {
    case ax::wire::Operation::copyAttribute:
      reply.status = tree_->read(request.element, request.name, reply.value);
      break;
    case ax::wire::Operation::copyMultipleAttributes: {
      answer.delay = delayFor(request.names);  // the slowest of them
      // Measured on what the tree holds, before anything is copied: an answer over its budget
      // is refused whole, as no answer.
      if (multipleAnswerSize(request) > ax::wire::kMaxMultipleAnswer) {
        reply.status = status::failure;
        break;
      }
      const std::vector<std::string_view> names(request.names.begin(), request.names.end());
      std::vector<std::pair<ax::Status, ax::IdValue>> values;
      reply.status = tree_->readMultiple(request.element, names, values);
      for (auto& [status, value] : values) reply.values.push_back({status, std::move(value)});
      break;
    }
    case ax::wire::Operation::setAttribute:
      // An element that does not exist skips this check, so the answer carries the status that
      // `write` gives for it.
      if (tree_->exists(request.element) && !writableByPeers(request.element, request.name, request.value)) {
        reply.status = status::attributeUnsupported;
        break;
      }
      reply.status = tree_->write(request.element, request.name, request.value);
      // Set whatever the status, so a failed write also leads to a save. A write turned away above
      // does not get here.
      changed_ = true;
      break;
    case ax::wire::Operation::performAction:
      reply.status = tree_->perform(request.element, request.name);
      changed_ = true;
      break;
  }
  return answer;
}

// Has to agree with how the wire format encodes a reply. The fixed part is 13 bytes, and each name
// adds 4 plus its encoded value, or 1 if the tree holds none: two missing attributes make 13 + 2 *
// 5 = 23. A name asked for twice counts twice.
std::size_t SimulatedBrowser::multipleAnswerSize(const ax::wire::Request& request) const {
  std::size_t size = 4 + 4 + 1 + 4;  // number, status, no value, count
  for (const std::string& name : request.names) {
    const ax::IdValue* stored = tree_->get(request.element, name);
    size += 4 + (stored != nullptr ? ax::wire::encodedSize(*stored) : 1);
  }
  return size;
}

// The largest slow delay counts, not the sum. With a latency of 500 us and names slowed by 20 and
// 50 ms, the answer takes 50,500 us.
std::chrono::microseconds SimulatedBrowser::delayFor(std::span<const std::string> names) const {
  int slowestMs = 0;
  for (const std::string& name : names) {
    if (const auto found = scenario_.slowMs.find(name); found != scenario_.slowMs.end()) {
      slowestMs = std::max(slowestMs, found->second);
    }
  }
  return std::chrono::microseconds(scenario_.latencyUs) + std::chrono::milliseconds(slowestMs);
}

bool SimulatedBrowser::writableByPeers(NodeId node, std::string_view name, const ax::IdValue& value) const {
  // Attributes that hold the tree's structure, whether or not this tree has them: a peer that
  // could rewrite them could make the tree loop or point anywhere.
  static const std::set<std::string, std::less<>> structural = {
      "AXChildren",     "AXVisibleChildren", "AXSelectedChildren", "AXParent",          "AXWindows",
      "AXWindow",       "AXTopLevelUIElement", "AXMainWindow",      "AXFocusedWindow",   "AXFocusedUIElement",
      "AXMenuBar",      "AXExtrasMenuBar",   "AXCloseButton",      "AXZoomButton",      "AXMinimizeButton",
      "AXFullScreenButton", "AXToolbarButton", "AXDefaultButton",  "AXCancelButton",    "AXTabs",
      "AXContents",     "AXTitleUIElement"};
  const auto holdsElements = [](const ax::IdValue& v) {
    return std::holds_alternative<ax::ElementId>(v) || std::holds_alternative<std::vector<std::uint64_t>>(v);
  };
  // Checked first, so that no write callback can open a structural attribute to peers, and no
  // element can be stored under an ordinary name.
  if (structural.contains(name) || holdsElements(value)) return false;
  // An attribute with a write callback may be written even while the tree holds no value for it.
  if (tree_->hasWriteEffect(node, name)) return true;
  const auto* stored = tree_->get(node, name);
  // What is left must already exist, which keeps peers from adding attributes. The kind of the old
  // value matters as well: an attribute that holds elements is protected even if the list above
  // lacks its name.
  return stored != nullptr && !holdsElements(*stored);
}

// Everything is looked up by the window's node. A window without an address field, UUID or
// confirmed text still gets all five keys, with empty values.
std::string SimulatedBrowser::state() const {
  nlohmann::ordered_json windows = nlohmann::ordered_json::array();
  for (const auto& window : browser_.windows()) {
    const auto* main = tree_->get(window.window, "AXMain");
    const auto* address = window.addressField != 0 ? tree_->get(window.addressField, "AXValue") : nullptr;
    const auto* addressText = address != nullptr ? std::get_if<std::string>(address) : nullptr;
    const auto uuid = uuids_.find(window.window);
    const auto loaded = loaded_.find(window.window);
    windows.push_back({{"uuid", uuid != uuids_.end() ? uuid->second : std::string()},
                       {"isMain", main != nullptr && *main == ax::IdValue(true)},
                       {"tabs", browser_.tabCount(window)},
                       {"address", addressText != nullptr ? *addressText : std::string()},
                       {"loaded", loaded != loaded_.end() ? loaded->second : std::vector<std::string>{}}});
  }
  // Texts that are not valid UTF-8 are written with replacement characters: the file stays JSON.
  return nlohmann::ordered_json{{"windows", windows}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool SimulatedBrowser::saveState(std::string& error) {
  // Cleared before the attempt and left so if it fails: the next try comes with the next change,
  // not with the next call of `saveIfChanged`.
  changed_ = false;
  if (stateFile_.empty()) return true;
  const std::string contents = state() + "\n";
  const auto slash = stateFile_.rfind('/');
  // "out/state.json" splits into "out" and "state.json", "/state.json" into "/" and "state.json",
  // and a bare "state.json" lies in ".". A path ending in a slash leaves the name empty and is
  // reported as a directory below.
  const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : stateFile_.substr(0, slash));
  const std::string name = slash == std::string::npos ? stateFile_ : stateFile_.substr(slash + 1);
  const FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd && !name.empty()) {
    // Looked at through the directory the file is then written in. The rename would replace a
    // device, a FIFO or a socket by a regular file: such a name is left alone. A symbolic link
    // is replaced, not followed, so what it names is never touched.
    struct stat there {};
    // A failing `fstatat`, as when the file does not exist yet, is no obstacle: the write goes
    // ahead and reports its own error.
    if (fstatat(fd.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode) &&
        !S_ISLNK(there.st_mode)) {
      error = "cannot write the state file " + stateFile_ + (S_ISDIR(there.st_mode) ? ": Is a directory" : ": not a regular file");
      return false;
    }
  }
  // `errno` still belongs to `open` here, because without a descriptor the block above is skipped.
  // Keep other calls from coming in between.
  const int reason =
      !fd ? errno : (name.empty() ? EISDIR : writeFileAtomically(fd.get(), name, contents, FileMode{0600, false}));
  if (reason != 0) error = "cannot write the state file " + stateFile_ + ": " + std::strerror(reason);
  return reason == 0;
}

void SimulatedBrowser::saveIfChanged() {
  if (!changed_) return;
  std::string error;
  const bool saved = saveState(error);
  // One message per run of failures: fail, fail, succeed, fail prints two.
  if (!saved && !stateFailing_) std::fprintf(stderr, "quillow-sim: %s\n", error.c_str());
  stateFailing_ = !saved;
}

}  // namespace quillow::sim
