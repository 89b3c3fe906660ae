#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ax/id_value.h"
#include "ax/platform.h"

namespace quillow::ax {

// An application's element tree held in memory: nodes with attributes of every kind, scripted
// statuses and effects, and a record of what was written and performed. It serves tests, and
// it is the model the simulated browser publishes.
class MemoryTree : public std::enable_shared_from_this<MemoryTree> {
 public:
  using NodeId = std::uint64_t;

  // Attributes as the tree stores them: elements are named by their node ids.
  using Attributes = std::vector<std::pair<std::string, IdValue>>;

  enum class Operation { read, write, action, messagingTimeout };

  // One write, action or messaging timeout that reached the tree, with the status it got.
  struct Record {
    Operation operation;
    NodeId node;
    std::string name;  // attribute or action name; empty for a messaging timeout
    IdValue value;     // the value written
    Status status;
  };

  // Effects run when a request reaches a node; they may change the tree. An action or write
  // effect's status is the request's answer.
  using ActionEffect = std::function<Status(MemoryTree&, NodeId)>;
  using WriteEffect = std::function<Status(MemoryTree&, NodeId, const IdValue&)>;
  using ReadHook = std::function<void(MemoryTree&)>;

  static std::shared_ptr<MemoryTree> create();

  // --- building ---
  NodeId root() const { return 1; }
  // A new node with these attributes, not yet linked anywhere.
  NodeId add(Attributes attributes = {});
  // Appends `child` to the element list `list` of `parent` (created when missing).
  void append(NodeId parent, NodeId child, std::string_view list = "AXChildren");
  // Inserts `child` at `index` (clamped) of the element list `list` of `parent`.
  void insert(NodeId parent, std::size_t index, NodeId child, std::string_view list = "AXChildren");
  // Removes `child` from the element list `list` of `parent`.
  void unlink(NodeId parent, NodeId child, std::string_view list = "AXChildren");
  void set(NodeId node, std::string_view name, IdValue value);
  void erase(NodeId node, std::string_view name);
  // Removes the node: its elements answer invalidElement from now on. References to it in
  // lists are dropped.
  void remove(NodeId node);

  // --- reading the model ---
  bool exists(NodeId node) const;
  // The stored attribute, or null.
  const IdValue* get(NodeId node, std::string_view name) const;
  // The node ids of an element list attribute; empty when absent.
  std::vector<NodeId> list(NodeId node, std::string_view name = "AXChildren") const;
  // The number of node ids in an element list attribute, without copying them; 0 when absent.
  std::size_t listSize(NodeId node, std::string_view name = "AXChildren") const;

  // --- scripting ---
  // Every later request of this kind for this node and name answers `status` and has no effect;
  // status::success puts the node back to answering as the tree holds it.
  void script(NodeId node, Operation operation, std::string_view name, Status status);
  void onAction(NodeId node, std::string_view action, ActionEffect effect);
  void onWrite(NodeId node, std::string_view name, WriteEffect effect);
  // Runs before each read of the attribute is answered; a null hook removes it.
  void onRead(NodeId node, std::string_view name, ReadHook hook);
  // True when a write effect is set for this node and name.
  bool hasWriteEffect(NodeId node, std::string_view name) const;

  // --- requests, as the platform makes them ---
  Status read(NodeId node, std::string_view name, IdValue& value);
  // Reads each name as `read` does, in one message; a read scripted for the node under the
  // empty name answers the whole message with that status.
  Status readMultiple(NodeId node, std::span<const std::string_view> names,
                      std::vector<std::pair<Status, IdValue>>& values);
  Status write(NodeId node, std::string_view name, const IdValue& value);
  Status perform(NodeId node, std::string_view action);
  Status setMessagingTimeout(NodeId node, float seconds);
  // The nodes below `node` whose "AXIdentifier" is `identifier`, in pre-order, in one message;
  // notImplemented unless searchesInOneMessage is on. A read scripted for the node under the
  // empty name answers the whole message with that status.
  Status findByIdentifier(NodeId node, std::string_view identifier, std::vector<NodeId>& found);

  // Whether the tree answers findByIdentifier, as a platform that searches in one message does
  // (off by default, like macOS and the substitute).
  bool searchesInOneMessage = false;

  // --- what happened ---
  // Whether writes, actions, reads and messages are recorded and counted (the default). A
  // long-lived tree that answers arbitrary requests turns this off, so that it does not grow
  // with every request.
  void keepRecords(bool keep);
  const std::vector<Record>& records() const { return records_; }
  // The number of reads of this attribute that reached the node, alone or among others, while
  // records were kept.
  int readCount(NodeId node, std::string_view name) const;
  // The number of requests that reached the tree while records were kept: reads (one per
  // message, however many names it carried), writes and actions.
  int messages() const { return messages_; }

  // An element for a node of this tree. It keeps no ownership of the tree: once the tree is
  // gone its requests answer invalidElement.
  Element element(NodeId node);
  // The node of an element made by `element` of this tree, or nothing.
  std::optional<NodeId> nodeOf(const Element& element) const;

  // Value and IdValue, converted through this tree's elements. Elements of other trees become
  // other values.
  Value toValue(const IdValue& stored);
  IdValue toIdValue(const Value& value) const;

 private:
  MemoryTree() = default;

  struct Node {
    std::map<std::string, IdValue, std::less<>> attributes;
  };
  using Key = std::pair<NodeId, std::string>;

  std::optional<Status> scripted(NodeId node, Operation operation, std::string_view name) const;
  Status readOne(NodeId node, std::string_view name, IdValue& value);

  NodeId next_ = 2;
  std::map<NodeId, Node> nodes_{{1, Node{}}};
  std::map<std::pair<Operation, Key>, Status> scripts_;
  std::map<Key, ActionEffect> actions_;
  std::map<Key, WriteEffect> writes_;
  std::map<Key, ReadHook> readHooks_;
  bool keepRecords_ = true;
  std::map<Key, int> readCounts_;
  std::vector<Record> records_;
  int messages_ = 0;
};

// A platform over in-memory trees: a trust flag and a registry of running applications.
class MemoryPlatform final : public Platform {
 public:
  bool trusted = true;
  // What every lookup of running applications answers: cannotComplete plays a registry that does
  // not answer.
  Status lookupStatus = status::success;

  // Registers a running instance; instances are listed in registration order. `name` is the
  // name the application publishes for itself (empty for none).
  void launch(std::string bundleId, std::int32_t processIdentifier, std::shared_ptr<MemoryTree> tree,
              std::string name = {});

  bool isProcessTrusted() override { return trusted; }
  Status runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) override;
  Element createApplication(std::int32_t processIdentifier) override;
  void setMessagingTimeout(float seconds) override { messagingTimeout = seconds; }
  std::string trustHint() const override { return "Set the in-memory platform's trusted flag."; }
  std::string runningHint(std::string_view bundleId) const override {
    return "Launch an application with the bundle identifier " + std::string(bundleId) + " in the in-memory platform.";
  }

  // The last timeout set for the whole process, or nothing.
  std::optional<float> messagingTimeout;

 private:
  struct Instance {
    std::string bundleId;
    std::int32_t processIdentifier;
    std::shared_ptr<MemoryTree> tree;
    std::string name;
  };
  std::vector<Instance> instances_;
};

}  // namespace quillow::ax
