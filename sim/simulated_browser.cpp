#include "simulated_browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>

#include "ax/registry_sim.h"
#include "ax/search.h"

namespace quillow::sim {

using ax::MemoryTree;
namespace status = ax::status;

std::string freshUuid() {
  static std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0x0FFF),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

SimulatedBrowser::SimulatedBrowser(const Scenario& scenario, std::string stateFile)
    : scenario_(scenario), stateFile_(std::move(stateFile)), browser_(tree_, scenario.menus) {
  for (const auto& options : scenario_.windows) {
    auto w = options;
    if (w.uuid.empty() && !w.identifier) w.uuid = freshUuid();
    installWindow(browser_.addWindow(w), w.uuid);
  }
  for (const std::string& identifier : scenario_.profiles) {
    const NodeId entry = browser_.addProfileEntry(identifier);
    tree_->onAction(entry, "AXPress", [this](MemoryTree&, NodeId) {
      return refusedOr("pressNewWindow", [this] {
        after(scenario_.newWindowDelayMs, [this] {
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
        after(scenario_.newTabDelayMs, [this] {
          for (const auto& window : browser_.windows()) {
            const auto* main = tree_->get(window.window, "AXMain");
            if (main != nullptr && *main == MemoryTree::Stored(true)) {
              browser_.addTab(window);
              return;
            }
          }
        });
        return status::success;
      });
    });
  }
  changed();
}

void SimulatedBrowser::installWindow(const BrowserTree::Window& window, const std::string& uuid) {
  uuids_[window.window] = uuid;
  tree_->onAction(window.window, "AXRaise", [this, window](MemoryTree&, NodeId) {
    return refusedOr("raise", [&] {
      browser_.makeMain(window);
      return status::success;
    });
  });
  tree_->onWrite(window.window, "AXMain", [this, window](MemoryTree& tree, NodeId node, const MemoryTree::Stored& value) {
    return refusedOr("setMain", [&] {
      if (value == MemoryTree::Stored(true)) {
        browser_.makeMain(window);
      } else if (value == MemoryTree::Stored(false)) {
        tree.set(node, "AXMain", false);
      } else {
        return status::illegalArgument;
      }
      return status::success;
    });
  });
  if (window.addressField != 0) {
    const NodeId field = window.addressField;
    tree_->onWrite(field, "AXFocused", [this](MemoryTree& tree, NodeId node, const MemoryTree::Stored& value) {
      return refusedOr("focus", [&] {
        if (!std::holds_alternative<bool>(value)) return status::illegalArgument;
        tree.set(node, "AXFocused", value);
        return status::success;
      });
    });
    tree_->onWrite(field, "AXValue", [this](MemoryTree& tree, NodeId node, const MemoryTree::Stored& value) {
      return refusedOr("setValue", [&] {
        if (!std::holds_alternative<std::string>(value)) return status::illegalArgument;
        tree.set(node, "AXValue", value);
        return status::success;
      });
    });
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
        browser_.removeWindow(window);
        uuids_.erase(window.window);
        loaded_.erase(window.window);
        return status::success;
      });
    });
  }
}

ax::Status SimulatedBrowser::refusedOr(const char* action, const std::function<ax::Status()>& act) {
  if (!scenario_.refuse.contains(action)) return act();
  // A refusal, as the platform words one; its generic failure would mean "no answer".
  const bool isWrite = std::string_view(action) == "setMain" || std::string_view(action) == "focus" ||
                       std::string_view(action) == "setValue";
  return isWrite ? status::attributeUnsupported : status::actionUnsupported;
}

void SimulatedBrowser::after(int delayMs, std::function<void()> event) {
  if (delayMs < 0) return;  // never
  events_.emplace(ax::monotonicSeconds() + delayMs / 1000.0, std::move(event));
}

std::optional<double> SimulatedBrowser::secondsToNextEvent() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first - ax::monotonicSeconds();
}

void SimulatedBrowser::runDueEvents() {
  bool ran = false;
  while (!events_.empty() && events_.begin()->first <= ax::monotonicSeconds()) {
    auto event = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    event();
    ran = true;
  }
  if (ran) changed();
}

ax::wire::Reply SimulatedBrowser::handle(const ax::wire::Request& request) {
  ax::wire::Reply reply{request.number, status::success, {}};
  switch (request.operation) {
    case ax::wire::Operation::copyAttribute:
      reply.status = tree_->read(request.element, request.name, reply.value);
      break;
    case ax::wire::Operation::copyMultipleAttributes: {
      const std::vector<std::string_view> names(request.names.begin(), request.names.end());
      std::vector<std::pair<ax::Status, MemoryTree::Stored>> values;
      reply.status = tree_->readMultiple(request.element, names, values);
      for (auto& [status, value] : values) reply.values.push_back({status, std::move(value)});
      break;
    }
    case ax::wire::Operation::setAttribute:
      reply.status = tree_->write(request.element, request.name, request.value);
      changed();
      break;
    case ax::wire::Operation::performAction:
      reply.status = tree_->perform(request.element, request.name);
      changed();
      break;
  }
  return reply;
}

std::string SimulatedBrowser::state() const {
  nlohmann::ordered_json windows = nlohmann::ordered_json::array();
  for (const auto& window : browser_.windows()) {
    const auto* main = tree_->get(window.window, "AXMain");
    const auto* address = window.addressField != 0 ? tree_->get(window.addressField, "AXValue") : nullptr;
    const auto* addressText = address != nullptr ? std::get_if<std::string>(address) : nullptr;
    const auto uuid = uuids_.find(window.window);
    const auto loaded = loaded_.find(window.window);
    windows.push_back({{"uuid", uuid != uuids_.end() ? uuid->second : std::string()},
                       {"isMain", main != nullptr && *main == MemoryTree::Stored(true)},
                       {"tabs", tree_->list(window.tabBar).size()},
                       {"address", addressText != nullptr ? *addressText : std::string()},
                       {"loaded", loaded != loaded_.end() ? loaded->second : std::vector<std::string>{}}});
  }
  // Texts that are not valid UTF-8 are written with replacement characters: the file stays JSON.
  return nlohmann::ordered_json{{"windows", windows}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SimulatedBrowser::changed() {
  if (stateFile_.empty()) return;
  const std::string contents = state() + "\n";
  const auto slash = stateFile_.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : stateFile_.substr(0, slash));
  const std::string name = slash == std::string::npos ? stateFile_ : stateFile_.substr(slash + 1);
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ax::registry::writeAtomically(fd, name, contents);
  close(fd);
}

}  // namespace quillow::sim
