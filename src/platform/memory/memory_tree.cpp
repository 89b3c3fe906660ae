/*
 * Answers accessibility requests from a tree of nodes held in memory, and runs a platform over
 * such trees. A request starts at an element, which holds a node id and a weak reference to its
 * tree; it locks the tree, passes the request on by id and converts values between ids and
 * elements on the way. The tree then consults scripted statuses, hooks and effects before its
 * stored attributes, and counts or records what reached it while records are kept. Building calls
 * such as set and insert change nodes directly and pass by all of that.
 */
#include "platform/memory/memory_tree.h"

#include <algorithm>
#include <set>

namespace quillow::ax {
namespace {

// Each request locks the weak reference first, and the lock keeps the tree alive until the request
// ends, even when an effect drops the last other owner.
class MemoryElement final : public ElementHandle {
 public:
  MemoryElement(std::weak_ptr<MemoryTree> tree, MemoryTree::NodeId node)
      : tree_(std::move(tree)), node_(node) {}

  Status copyAttributeValue(std::string_view name, Value& value) const override {
    const auto tree = tree_.lock();
    if (!tree) return status::invalidElement;
    IdValue stored;
    const Status result = tree->read(node_, name, stored);
    if (result == status::success) value = tree->toValue(stored);
    return result;
  }
  Status copyMultipleAttributeValues(std::span<const std::string_view> names,
                                     std::vector<AttributeValue>& values) const override {
    const auto tree = tree_.lock();
    if (!tree) return status::invalidElement;
    std::vector<std::pair<Status, IdValue>> stored;
    const Status result = tree->readMultiple(node_, names, stored);
    if (result != status::success) return result;
    values.clear();
    for (auto& [status, value] : stored) {
      // A failed attribute still takes its place with an empty value, so that entries stay in step
      // with the names asked for.
      values.push_back({status, status == status::success ? tree->toValue(value) : Value{}});
    }
    return result;
  }
  Status setAttributeValue(std::string_view name, const Value& value) const override {
    const auto tree = tree_.lock();
    return tree ? tree->write(node_, name, tree->toIdValue(value)) : status::invalidElement;
  }
  Status performAction(std::string_view action) const override {
    const auto tree = tree_.lock();
    return tree ? tree->perform(node_, action) : status::invalidElement;
  }
  Status setMessagingTimeout(float seconds) const override {
    const auto tree = tree_.lock();
    return tree ? tree->setMessagingTimeout(node_, seconds) : status::invalidElement;
  }
  Status copyDescendantsWithIdentifier(std::string_view identifier, std::vector<Element>& found) const override {
    const auto tree = tree_.lock();
    if (!tree) return status::invalidElement;
    std::vector<MemoryTree::NodeId> nodes;
    const Status result = tree->findByIdentifier(node_, identifier, nodes);
    if (result != status::success) return result;
    found.clear();
    for (MemoryTree::NodeId node : nodes) found.push_back(tree->element(node));
    return result;
  }
  // Compares which tree owns the reference, not its address, so it needs no lock and still works
  // after the tree is gone. Neither reference ordering before the other means both share one
  // owner. Two elements made without a tree, both with node 0, are therefore the same.
  bool isSame(const ElementHandle& other) const override {
    const auto* memory = dynamic_cast<const MemoryElement*>(&other);
    return memory != nullptr && memory->node_ == node_ && !memory->tree_.owner_before(tree_) &&
           !tree_.owner_before(memory->tree_);
  }

  // A tree that is gone locks to null, which never equals the address of a live one.
  bool belongsTo(const MemoryTree& tree) const {
    const auto locked = tree_.lock();
    return locked.get() == &tree;
  }
  MemoryTree::NodeId node() const { return node_; }

 private:
  std::weak_ptr<MemoryTree> tree_;
  MemoryTree::NodeId node_;
};

// Maps keyed by node and name compare whole std::string keys, so even a lookup there needs an
// owned string. Attribute maps can be searched by string_view, but operator[] needs the string
// too.
std::string keyName(std::string_view name) { return std::string(name); }

}  // namespace

// The constructor is private, out of make_shared's reach. The tree must be owned by a shared_ptr,
// because element() hands out weak_from_this().
std::shared_ptr<MemoryTree> MemoryTree::create() { return std::shared_ptr<MemoryTree>(new MemoryTree()); }

// Ids count up from 2, as 1 is the root, and are not reused after remove(), so an old element
// cannot come to mean a new node. When a name is given twice, the last value wins.
MemoryTree::NodeId MemoryTree::add(Attributes attributes) {
  const NodeId id = next_++;
  Node& node = nodes_[id];
  for (auto& [name, value] : attributes) node.attributes[name] = std::move(value);
  return id;
}

void MemoryTree::append(NodeId parent, NodeId child, std::string_view list) {
  // The cast gives the largest std::size_t, which insert() clamps to the end of the list.
  insert(parent, static_cast<std::size_t>(-1), child, list);
}

void MemoryTree::insert(NodeId parent, std::size_t index, NodeId child, std::string_view list) {
  auto found = nodes_.find(parent);
  if (found == nodes_.end()) return;
  IdValue& stored = found->second.attributes[keyName(list)];
  // An attribute of another kind, or one just created by the lookup above, becomes an empty list
  // here; its old value is lost.
  if (!std::holds_alternative<std::vector<NodeId>>(stored)) stored = std::vector<NodeId>{};
  auto& ids = std::get<std::vector<NodeId>>(stored);
  // With ids {5, 6}, index 9 becomes min(9, 2) = 2 and the child goes last; index 0 puts it first.
  // The child is not looked up, and one already listed is listed again.
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(index, ids.size())), child);
}

void MemoryTree::unlink(NodeId parent, NodeId child, std::string_view list) {
  auto found = nodes_.find(parent);
  if (found == nodes_.end()) return;
  auto attribute = found->second.attributes.find(list);
  if (attribute == found->second.attributes.end()) return;
  // Drops each occurrence of the child. A list that becomes empty stays as an attribute, so
  // reading it still succeeds.
  if (auto* ids = std::get_if<std::vector<NodeId>>(&attribute->second)) std::erase(*ids, child);
}

void MemoryTree::set(NodeId node, std::string_view name, IdValue value) {
  auto found = nodes_.find(node);
  if (found != nodes_.end()) found->second.attributes[keyName(name)] = std::move(value);
}

void MemoryTree::erase(NodeId node, std::string_view name) {
  auto found = nodes_.find(node);
  if (found == nodes_.end()) return;
  auto attribute = found->second.attributes.find(name);
  if (attribute != found->second.attributes.end()) found->second.attributes.erase(attribute);
}

// Only this node goes: its children stay in the tree under their ids, though no longer linked
// through it. A single ElementId that names it also stays, and converts to an element that answers
// invalidElement.
void MemoryTree::remove(NodeId node) {
  if (nodes_.erase(node) == 0) return;
  for (auto& [id, other] : nodes_) {
    for (auto& [name, value] : other.attributes) {
      if (auto* ids = std::get_if<std::vector<NodeId>>(&value)) std::erase(*ids, node);
    }
  }
  // A removed node answers nothing again: what was set up for it goes with it.
  const auto ofNode = [node](const auto& entry) { return entry.first.first == node; };
  std::erase_if(actions_, ofNode);
  std::erase_if(writes_, ofNode);
  std::erase_if(readHooks_, ofNode);
  // The key is {operation, {node, name}}, so the node sits one level deeper than in the maps
  // above.
  std::erase_if(scripts_, [node](const auto& entry) { return entry.first.second.first == node; });
}

bool MemoryTree::exists(NodeId node) const { return nodes_.contains(node); }

// The pointer leads into the tree itself: set() on the same attribute changes what it shows, and
// erasing the attribute or removing the node leaves it dangling.
const IdValue* MemoryTree::get(NodeId node, std::string_view name) const {
  auto found = nodes_.find(node);
  if (found == nodes_.end()) return nullptr;
  auto attribute = found->second.attributes.find(name);
  return attribute == found->second.attributes.end() ? nullptr : &attribute->second;
}

std::vector<MemoryTree::NodeId> MemoryTree::list(NodeId node, std::string_view name) const {
  const IdValue* stored = get(node, name);
  if (stored == nullptr) return {};
  if (const auto* ids = std::get_if<std::vector<NodeId>>(stored)) return *ids;
  return {};
}

std::size_t MemoryTree::listSize(NodeId node, std::string_view name) const {
  const IdValue* stored = get(node, name);
  const auto* ids = stored != nullptr ? std::get_if<std::vector<NodeId>>(stored) : nullptr;
  return ids != nullptr ? ids->size() : 0;
}

void MemoryTree::script(NodeId node, Operation operation, std::string_view name, Status status) {
  // Success is not stored but removes the entry, so a status that scripted() finds is always a
  // failure.
  if (status == status::success) {
    scripts_.erase({operation, {node, keyName(name)}});
    return;
  }
  scripts_[{operation, {node, keyName(name)}}] = status;
}

void MemoryTree::onAction(NodeId node, std::string_view action, ActionEffect effect) {
  actions_[{node, keyName(action)}] = std::move(effect);
}

void MemoryTree::onWrite(NodeId node, std::string_view name, WriteEffect effect) {
  writes_[{node, keyName(name)}] = std::move(effect);
}

void MemoryTree::onRead(NodeId node, std::string_view name, ReadHook hook) {
  if (hook) {
    readHooks_[{node, keyName(name)}] = std::move(hook);
  } else {
    readHooks_.erase({node, keyName(name)});
  }
}

bool MemoryTree::hasWriteEffect(NodeId node, std::string_view name) const {
  return writes_.contains({node, keyName(name)});
}

std::optional<Status> MemoryTree::scripted(NodeId node, Operation operation, std::string_view name) const {
  auto found = scripts_.find({operation, {node, keyName(name)}});
  if (found == scripts_.end()) return std::nullopt;
  return found->second;
}

Status MemoryTree::read(NodeId node, std::string_view name, IdValue& value) {
  // Messages are counted here and in readMultiple(), not in the readOne() they share: a message
  // with three names adds one to messages_ and one to each name's read count.
  if (keepRecords_) ++messages_;
  return readOne(node, name, value);
}

Status MemoryTree::readMultiple(NodeId node, std::span<const std::string_view> names,
                                std::vector<std::pair<Status, IdValue>>& values) {
  if (keepRecords_) ++messages_;
  if (!exists(node)) return status::invalidElement;
  if (auto status = scripted(node, Operation::read, "")) return *status;
  values.clear();
  for (std::string_view name : names) {
    IdValue value;
    // A hook run for one name may remove the node. The names after it then each get
    // invalidElement, while the message as a whole still succeeds.
    const Status result = readOne(node, name, value);
    values.emplace_back(result, std::move(value));
  }
  return status::success;
}

Status MemoryTree::readOne(NodeId node, std::string_view name, IdValue& value) {
  if (!exists(node)) return status::invalidElement;
  // Counted before hooks and scripts, so a read that ends in a failure counts too, unless the node
  // was already gone.
  if (keepRecords_) ++readCounts_[{node, keyName(name)}];
  if (auto hook = readHooks_.find({node, keyName(name)}); hook != readHooks_.end()) {
    const ReadHook run = hook->second;  // the hook may replace itself
    run(*this);
    if (!exists(node)) return status::invalidElement;
  }
  // Looked up after the hook has run, so a hook can script the status or set the value that this
  // very read returns.
  if (auto status = scripted(node, Operation::read, name)) return *status;
  const IdValue* stored = get(node, name);
  if (stored == nullptr) return status::attributeUnsupported;
  value = *stored;
  return status::success;
}

Status MemoryTree::write(NodeId node, std::string_view name, const IdValue& value) {
  if (keepRecords_) ++messages_;
  Status result = status::success;
  if (!exists(node)) {
    result = status::invalidElement;
  } else if (auto status = scripted(node, Operation::write, name)) {
    result = *status;
  } else if (auto effect = writes_.find({node, keyName(name)}); effect != writes_.end()) {
    // Runs a copy, since the effect may replace itself or remove the node, which would destroy the
    // stored function during its call. The value is not stored here: an effect that wants it in
    // the tree must set it.
    const WriteEffect run = effect->second;
    result = run(*this, node, value);
  } else {
    set(node, name, value);
  }
  // Added once the answer is known, so requests that an effect makes itself are recorded before
  // the one that caused them.
  if (keepRecords_) records_.push_back({Operation::write, node, keyName(name), value, result});
  return result;
}

// Checks the node, then a script, then an effect. An action with none of these set up answers
// success and changes nothing.
Status MemoryTree::perform(NodeId node, std::string_view action) {
  if (keepRecords_) ++messages_;
  Status result = status::success;
  if (!exists(node)) {
    result = status::invalidElement;
  } else if (auto status = scripted(node, Operation::action, action)) {
    result = *status;
  } else if (auto effect = actions_.find({node, keyName(action)}); effect != actions_.end()) {
    const ActionEffect run = effect->second;
    result = run(*this, node);
  }
  if (keepRecords_) records_.push_back({Operation::action, node, keyName(action), {}, result});
  return result;
}

Status MemoryTree::setMessagingTimeout(NodeId node, float seconds) {
  const Status result = exists(node) ? status::success : status::invalidElement;
  // The timeout is kept as text, 1.5 as "1.500000", and recorded even when the node is gone. It
  // does not count as a message.
  if (keepRecords_) records_.push_back({Operation::messagingTimeout, node, {}, OtherValue{std::to_string(seconds)}, result});
  return result;
}

// Walks the lists depth first with a stack, through get() and list(), so hooks, scripts on the
// nodes below and read counts play no part.
Status MemoryTree::findByIdentifier(NodeId node, std::string_view identifier, std::vector<NodeId>& found) {
  if (!searchesInOneMessage) return status::notImplemented;
  if (keepRecords_) ++messages_;
  if (!exists(node)) return status::invalidElement;
  if (auto status = scripted(node, Operation::read, "")) return *status;
  found.clear();
  std::vector<NodeId> pending = list(node);
  // The stack is popped from its back, so lists go on it reversed. With children {2, 3} and 4
  // below 2, it holds 3, 2; popping 2 adds 4, and the order is 2, 4, 3.
  std::reverse(pending.begin(), pending.end());
  // Starting with the node itself keeps it out of the results even when a list below leads back to
  // it.
  std::set<NodeId> seen{node};
  while (!pending.empty()) {
    const NodeId next = pending.back();
    pending.pop_back();
    if (!seen.insert(next).second || !exists(next)) continue;  // a list that loops is walked once
    if (const IdValue* id = get(next, "AXIdentifier"); id != nullptr && *id == IdValue(std::string(identifier))) {
      found.push_back(next);
    }
    auto below = list(next);
    pending.insert(pending.end(), below.rbegin(), below.rend());
  }
  return status::success;
}

void MemoryTree::keepRecords(bool keep) {
  keepRecords_ = keep;
  // Turning records off also drops those already kept, so turning them on again counts from zero.
  if (!keep) {
    records_ = {};
    readCounts_ = {};
    messages_ = 0;
  }
}

int MemoryTree::readCount(NodeId node, std::string_view name) const {
  auto found = readCounts_.find({node, keyName(name)});
  return found == readCounts_.end() ? 0 : found->second;
}

// Makes a new handle at each call, so elements are compared with isSame, not by handle address.
// The node is not checked: an element for a missing one answers invalidElement.
Element MemoryTree::element(NodeId node) {
  return Element(std::make_shared<MemoryElement>(weak_from_this(), node));
}

// The id comes back even when the node has since been removed; callers that need a live node must
// check exists().
std::optional<MemoryTree::NodeId> MemoryTree::nodeOf(const Element& element) const {
  const auto* memory = dynamic_cast<const MemoryElement*>(&element.handle());
  if (memory == nullptr || !memory->belongsTo(*this)) return std::nullopt;
  return memory->node();
}

Value MemoryTree::toValue(const IdValue& stored) {
  return std::visit(
      [&](const auto& v) -> Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ElementId>) {
          return element(v.id);
        } else if constexpr (std::is_same_v<T, std::vector<NodeId>>) {
          std::vector<Element> elements;
          elements.reserve(v.size());
          for (NodeId id : v) elements.push_back(element(id));
          return elements;
        } else {
          return v;
        }
      },
      stored);
}

IdValue MemoryTree::toIdValue(const Value& value) const {
  return std::visit(
      [&](const auto& v) -> IdValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Element>) {
          if (auto node = nodeOf(v)) return ElementId{*node};
          return OtherValue{"element of another application"};
        } else if constexpr (std::is_same_v<T, std::vector<Element>>) {
          std::vector<NodeId> ids;
          for (const Element& e : v) {
            // Foreign elements in a list are left out, where a single one becomes a placeholder:
            // own 4, foreign, own 7 gives {4, 7}.
            if (auto node = nodeOf(e)) ids.push_back(*node);
          }
          return ids;
        } else {
          return v;
        }
      },
      value);
}

// The platform shares ownership of the tree, so its elements keep answering while the instance is
// registered. The tree must not be null, as createApplication() uses it unchecked.
void MemoryPlatform::launch(std::string bundleId, std::int32_t processIdentifier,
                            std::shared_ptr<MemoryTree> tree, std::string name) {
  instances_.push_back({std::move(bundleId), processIdentifier, std::move(tree), std::move(name)});
}

Status MemoryPlatform::runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) {
  // Cleared before the status is looked at, so a failed lookup leaves no results of an earlier one
  // behind.
  running.clear();
  if (lookupStatus != status::success) return lookupStatus;
  for (const Instance& instance : instances_) {
    if (instance.bundleId == bundleId) running.push_back({instance.processIdentifier, instance.name});
  }
  return status::success;
}

Element MemoryPlatform::createApplication(std::int32_t processIdentifier) {
  for (const Instance& instance : instances_) {
    // When two instances share a process identifier, the one launched first answers.
    if (instance.processIdentifier == processIdentifier) return instance.tree->element(instance.tree->root());
  }
  // Like the platform, a process that is gone still gives an element; it answers nothing.
  return Element(std::make_shared<MemoryElement>(std::weak_ptr<MemoryTree>{}, 0));
}

}  // namespace quillow::ax
