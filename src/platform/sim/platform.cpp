#include "platform/sim/platform.h"

#include <algorithm>
#include <optional>

#include "platform/sim/connection.h"
#include "platform/sim/registry.h"

namespace quillow::ax {
namespace {

// An element of a simulated application: its number there and the connection to it.
class SimElement final : public ElementHandle {
 public:
  SimElement(std::shared_ptr<Connection> connection, std::uint64_t id)
      : connection_(std::move(connection)), id_(id) {}

  Status copyAttributeValue(std::string_view name, Value& value) const override {
    wire::Reply reply = connection_->send({0, wire::Operation::copyAttribute, id_, std::string(name), {}});
    if (reply.status == status::success) value = toValue(reply.value);
    return reply.status;
  }
  Status copyMultipleAttributeValues(std::span<const std::string_view> names,
                                     std::vector<AttributeValue>& values) const override {
    // More than a message may carry: a request this layer cannot make, as on macOS.
    if (names.size() > wire::kMaxAttributeNames) return status::illegalArgument;
    wire::Request request{0, wire::Operation::copyMultipleAttributes, id_, {}, {}, {}};
    request.names.assign(names.begin(), names.end());
    wire::Reply reply = connection_->send(std::move(request));
    if (reply.status != status::success) return reply.status;
    values.clear();
    for (wire::AttributeReply& entry : reply.values) {
      values.push_back({entry.status, entry.status == status::success ? toValue(entry.value) : Value{}});
    }
    return status::success;
  }
  Status setAttributeValue(std::string_view name, const Value& value) const override {
    IdValue sent;
    if (const auto* text = std::get_if<std::string>(&value)) {
      sent = *text;
    } else if (const bool* flag = std::get_if<bool>(&value)) {
      sent = *flag;
    } else {
      return status::illegalArgument;  // the core writes only texts and Booleans
    }
    return connection_->send({0, wire::Operation::setAttribute, id_, std::string(name), std::move(sent)}).status;
  }
  Status performAction(std::string_view action) const override {
    return connection_->send({0, wire::Operation::performAction, id_, std::string(action), {}}).status;
  }
  Status setMessagingTimeout(float seconds) const override { return connection_->setTimeout(seconds); }
  bool isSame(const ElementHandle& other) const override {
    const auto* sim = dynamic_cast<const SimElement*>(&other);
    return sim != nullptr && sim->connection_ == connection_ && sim->id_ == id_;
  }

 private:
  Element element(std::uint64_t id) const { return Element(std::make_shared<SimElement>(connection_, id)); }

  Value toValue(IdValue& value) const {
    return std::visit(
        [&](auto& v) -> Value {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ElementId>) {
            return element(v.id);
          } else if constexpr (std::is_same_v<T, std::vector<std::uint64_t>>) {
            std::vector<Element> elements;
            elements.reserve(v.size());
            for (std::uint64_t id : v) elements.push_back(element(id));
            return elements;
          } else {
            return std::move(v);
          }
        },
        value);
  }

  std::shared_ptr<Connection> connection_;
  std::uint64_t id_;
};

class SimPlatform final : public Platform {
 public:
  bool isProcessTrusted() override {
    const registry::Directory* directory = registryDirectory();
    if (directory == nullptr) return false;
    const std::string self = registry::ownExecutable();
    const auto granted = registry::accessList(*directory);
    return !self.empty() && std::find(granted.begin(), granted.end(), self) != granted.end();
  }

  // A grant in a registry that cannot be used would fail: what is wrong with it comes first.
  std::string trustHint() const override {
    if (const auto problem = registry::registryProblem()) {
      return "The registry " + registry::directoryPath() + " is not usable: " + problem->what + "; " +
             problem->remedy + ", then run quillow-sim grant with the path of this quillow executable.";
    }
    return "Run quillow-sim grant with the path of this quillow executable.";
  }

  // A simulated browser can stand for any browser: it claims the identifiers that one runs as.
  bool claims(std::string_view bundleId) const override {
    const auto directory = registry::Directory::open(false);
    if (!directory) return false;
    const auto entries = registry::liveEntries(*directory);
    return std::any_of(entries.begin(), entries.end(), [&](const registry::Entry& e) { return e.bundleId == bundleId; });
  }

  std::string runningHint(std::string_view bundleId) const override {
    return "Start quillow-sim, the simulated browser, registered as " + std::string(bundleId) +
           " (quillow-sim --bundle-id " + std::string(bundleId) + "), or name the one that runs with --bundle-id.";
  }

  // The registrations of `bundleId` whose process still runs and is the one that answers on
  // their socket. Each is connected to here, and the connection kept for createApplication.
  // The registry is files of this user: it always answers.
  Status runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) override {
    running.clear();
    if (const registry::Directory* directory = registryDirectory()) {
      for (const auto& entry : registry::liveEntries(*directory)) {
        if (entry.bundleId != bundleId) continue;
        if (auto connection = connect(*directory, entry)) {
          connections_.emplace_back(entry.pid, std::move(connection));
          running.push_back({entry.pid});
        }
      }
    }
    return status::success;
  }

  Element createApplication(std::int32_t processIdentifier) override {
    std::shared_ptr<Connection> connection;
    for (const auto& [pid, checked] : connections_) {
      if (pid == processIdentifier) {
        connection = checked;
        break;
      }
    }
    if (const registry::Directory* directory = registryDirectory(); !connection && directory != nullptr) {
      for (const auto& entry : registry::liveEntries(*directory)) {
        if (entry.pid == processIdentifier) {
          connection = connect(*directory, entry);
          break;
        }
      }
    }
    // Without a checked connection the element answers every request with cannotComplete.
    if (!connection) connection = std::make_shared<Connection>(std::string());
    if (messagingTimeout_) connection->setTimeout(*messagingTimeout_);
    return Element(std::make_shared<SimElement>(std::move(connection), wire::kApplicationElement));
  }

  // Each application's elements share its connection, so the timeout reaches all of them.
  void setMessagingTimeout(float seconds) override {
    if (seconds > 0) messagingTimeout_ = seconds;
  }

 private:
  // A connection to the registration's socket, through the registry's descriptor, when the
  // process listening there is the registered one and belongs to this user; else nothing.
  std::shared_ptr<Connection> connect(const registry::Directory& directory, const registry::Entry& entry) const {
    auto connection = std::make_shared<Connection>(directory.pathTo(entry.socketName), entry.pid,
                                                   messagingTimeout_.value_or(Connection::kDefaultTimeout));
    if (!connection->connected()) return nullptr;
    return connection;
  }

  // The registry, opened and checked on first use; null when it is missing or untrustworthy.
  const registry::Directory* registryDirectory() {
    if (!opened_) {
      directory_ = registry::Directory::open(false);
      opened_ = true;
    }
    return directory_ ? &*directory_ : nullptr;
  }

  std::optional<float> messagingTimeout_;
  bool opened_ = false;
  std::optional<registry::Directory> directory_;
  std::vector<std::pair<std::int32_t, std::shared_ptr<Connection>>> connections_;
};

}  // namespace

std::unique_ptr<Platform> simPlatform() { return std::make_unique<SimPlatform>(); }

}  // namespace quillow::ax
