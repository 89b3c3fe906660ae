/*
 * Puts a made-up application on the accessibility bus and answers requests from a tree of nodes
 * held in memory. The constructor finds that bus through the session bus, joins it and creates
 * node 0, the application; add() then grows the tree, and start() registers with the registry and
 * starts the serving thread. From there each method call passes through filter() to handle(),
 * which maps the object path back to a node and builds one reply. The tree has no lock, so it must
 * be complete before start(); the delay, the request count and the stop flag are atomic because
 * both threads use them.
 */
#include "support/fake_application.h"

#include <chrono>
#include <stdexcept>

namespace quillow::testing {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
// A bit number, not a mask: it is shifted into place when the state is sent.
constexpr unsigned kStateActive = 1;  // ATSPI_STATE_ACTIVE

// Owns one reference to a message and releases it at the end of the scope. Null is allowed, since
// a blocking call that fails returns no reply.
struct MessageRef {
  DBusMessage* message;
  ~MessageRef() {
    if (message != nullptr) dbus_message_unref(message);
  }
};

// The accessibility bus's address, asked of the session bus at `sessionAddress`.
std::string accessibilityBus(const std::string& sessionAddress) {
  DBusError error;
  dbus_error_init(&error);
  // A private connection belongs to this function alone, so it can be closed below; libdbus does
  // not allow that for a shared one.
  DBusConnection* session = dbus_connection_open_private(sessionAddress.c_str(), &error);
  if (session == nullptr || !dbus_bus_register(session, &error)) {
    dbus_error_free(&error);
    throw std::runtime_error("no session bus at " + sessionAddress);
  }
  MessageRef call{dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")};
  // Waits at most 5 seconds; an error or a timeout gives null, which ends in the exception below.
  MessageRef reply{dbus_connection_send_with_reply_and_block(session, call.message, 5000, &error)};
  const char* address = nullptr;
  std::string result;
  if (reply.message != nullptr &&
      dbus_message_get_args(reply.message, &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
    // Copied because address points into the reply, which is released on return.
    result = address;
  }
  dbus_error_free(&error);
  dbus_connection_close(session);
  dbus_connection_unref(session);
  // Covers a missing reply, a reply of another type and an empty address alike.
  if (result.empty()) throw std::runtime_error("no accessibility bus");
  return result;
}

// Appends the (so) pair, bus name and object path, by which AT-SPI refers to an accessible object.
// libdbus takes the address of a string pointer, hence the two locals.
void appendReference(DBusMessageIter& iter, const std::string& name, const std::string& path) {
  DBusMessageIter pair;
  const char* n = name.c_str();
  const char* p = path.c_str();
  dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &pair);
  dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &n);
  dbus_message_iter_append_basic(&pair, DBUS_TYPE_OBJECT_PATH, &p);
  dbus_message_iter_close_container(&iter, &pair);
}

}  // namespace

// A missing DBUS_SESSION_BUS_ADDRESS makes at() throw std::out_of_range; the bus failures throw
// std::runtime_error.
FakeApplication::FakeApplication(const std::map<std::string, std::string>& environment, std::string name) {
  const std::string address = accessibilityBus(environment.at("DBUS_SESSION_BUS_ADDRESS"));
  DBusError error;
  dbus_error_init(&error);
  connection_ = dbus_connection_open_private(address.c_str(), &error);
  if (connection_ == nullptr || !dbus_bus_register(connection_, &error)) {
    dbus_error_free(&error);
    throw std::runtime_error("cannot join the accessibility bus");
  }
  // Losing the bus must not end the whole test process.
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  // The bus assigns this name on registration, so it cannot be read earlier. References to the
  // nodes carry it.
  uniqueName_ = dbus_bus_get_unique_name(connection_);
  Node application;
  application.role = "application";
  application.name = std::move(name);
  // Must be the first node: index 0 is what pathOf() and handle() treat as the application.
  nodes_.push_back(std::move(application));
}

// The serving thread uses the connection, so it is stopped and joined before the connection is
// closed. It notices the flag after its current wait of up to 50 ms, or after the answer it is
// busy with. Without start() there is no thread to join.
FakeApplication::~FakeApplication() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

// Ids are positions in nodes_, so the first element added gets 1. The parent must already exist;
// whatever parent the node came with is overwritten, and siblings keep the order in which they
// were added.
FakeApplication::NodeId FakeApplication::add(NodeId parent, Node node) {
  node.parent = parent;
  nodes_.push_back(std::move(node));
  const NodeId id = static_cast<NodeId>(nodes_.size() - 1);
  nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
  return id;
}

// Node 0 has the fixed root path that AT-SPI expects of an application; node 3 becomes
// "/org/a11y/atspi/accessible/3". handle() relies on these paths being distinct.
std::string FakeApplication::pathOf(NodeId node) const {
  return node == 0 ? kRoot : "/org/a11y/atspi/accessible/" + std::to_string(node);
}

void FakeApplication::start() {
  // Installed before Embed, so that no request reaches the connection without a handler once the
  // registry knows the application.
  dbus_connection_add_filter(connection_, &FakeApplication::filter, this, nullptr);
  // Applications announce themselves to the registry, which then lists them on the desktop.
  MessageRef embed{dbus_message_new_method_call("org.a11y.atspi.Registry", kRoot, "org.a11y.atspi.Socket", "Embed")};
  DBusMessageIter iter;
  dbus_message_iter_init_append(embed.message, &iter);
  appendReference(iter, uniqueName_, kRoot);
  DBusError error;
  dbus_error_init(&error);
  // Requests that arrive during this wait stay queued until the thread below dispatches them.
  MessageRef reply{dbus_connection_send_with_reply_and_block(connection_, embed.message, 5000, &error)};
  dbus_error_free(&error);
  if (reply.message == nullptr) throw std::runtime_error("the registry did not take the application");
  thread_ = std::thread([this] {
    // Each round waits up to 50 ms for traffic, which bounds how long the destructor waits for an
    // idle thread. A lost connection returns false and ends the loop too.
    while (!stop_ && dbus_connection_read_write_dispatch(connection_, 50)) {
    }
  });
}

// libdbus takes a plain function, so the object travels as the user data given to
// dbus_connection_add_filter.
DBusHandlerResult FakeApplication::filter(DBusConnection*, DBusMessage* message, void* self) {
  return static_cast<FakeApplication*>(self)->handle(message);
}

// Runs on the serving thread. Anything but a method call, such as a signal, is left to libdbus;
// every method call is counted and gets one reply, an error if need be.
DBusHandlerResult FakeApplication::handle(DBusMessage* message) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  ++requests_;
  const std::string path = dbus_message_get_path(message) != nullptr ? dbus_message_get_path(message) : "";
  // Stays -1 when no node has the path, which leads to the UnknownObject error.
  NodeId node = -1;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (pathOf(static_cast<NodeId>(i)) == path) node = static_cast<NodeId>(i);
  }
  // Sleeping here holds up the whole thread, so delays add up: with 200 ms, the last of three
  // requests sent together is answered after about 600 ms.
  if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
  const std::string interface = dbus_message_get_interface(message) != nullptr ? dbus_message_get_interface(message) : "";
  const std::string method = dbus_message_get_member(message) != nullptr ? dbus_message_get_member(message) : "";
  MessageRef reply{nullptr};
  if (node < 0) {
    reply.message = dbus_message_new_error(message, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
  } else {
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    // Starts as an empty success reply that the branches fill in; a branch that cannot answer
    // swaps it for an error.
    reply.message = dbus_message_new_method_return(message);
    DBusMessageIter iter;
    dbus_message_iter_init_append(reply.message, &iter);
    if (interface == kAccessible && method == "GetChildren") {
      DBusMessageIter array;
      // The element type is given up front, so a node without children still sends a properly
      // typed empty array.
      dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &array);
      for (NodeId child : n.children) appendReference(array, uniqueName_, pathOf(child));
      dbus_message_iter_close_container(&iter, &array);
    } else if (interface == kAccessible && method == "GetRoleName") {
      const char* role = n.role.c_str();
      dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &role);
    } else if (interface == kAccessible && method == "GetState") {
      DBusMessageIter array;
      // AT-SPI sends states as two 32-bit words, low bits first. An active node sends {2, 0}, as 1
      // << 1 is 2; others send {0, 0}.
      const dbus_uint32_t words[2] = {n.active ? 1u << kStateActive : 0u, 0u};
      dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "u", &array);
      for (dbus_uint32_t word : words) dbus_message_iter_append_basic(&array, DBUS_TYPE_UINT32, &word);
      dbus_message_iter_close_container(&iter, &array);
    } else if (interface == kAccessible && method == "GetAttributes") {
      DBusMessageIter array, entry;
      dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{ss}", &array);
      for (const auto& [key, value] : n.attributes) {
        const char* k = key.c_str();
        const char* v = value.c_str();
        dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &v);
        dbus_message_iter_close_container(&array, &entry);
      }
      dbus_message_iter_close_container(&iter, &array);
    } else if (interface == kAccessible && method == "GetInterfaces") {
      DBusMessageIter array;
      dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &array);
      // Every node lists the Action interface, even one with no actions; NActions tells them
      // apart.
      for (const char* name : {kAccessible, kAction}) dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &name);
      dbus_message_iter_close_container(&iter, &array);
    } else if (interface == kAction && method == "GetName") {
      // The index asked for is not looked at: each action has this name.
      const char* name = "click";
      dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &name);
    } else if (interface == kAction && method == "DoAction") {
      // Reports success without changing the tree; a test sees the call only in requests().
      const dbus_bool_t done = TRUE;
      dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &done);
    } else if (interface == kProperties && method == "Get") {
      const char* ofInterface = nullptr;
      const char* property = nullptr;
      // The arguments are the interface and the property, but only the property decides the
      // answer. If they cannot be read, the name is empty and the reply is UnknownProperty.
      dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &ofInterface, DBUS_TYPE_STRING, &property,
                            DBUS_TYPE_INVALID);
      const std::string name = property != nullptr ? property : "";
      DBusMessageIter variant;
      if (name == "Name") {
        const char* text = n.name.c_str();
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "s", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
        dbus_message_iter_close_container(&iter, &variant);
      } else if (name == "Parent") {
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "(so)", &variant);
        // The application's parent lies outside this process, in the registry; other nodes have
        // theirs in this tree.
        if (node == 0) {
          appendReference(variant, "org.a11y.atspi.Registry", kRoot);
        } else {
          appendReference(variant, uniqueName_, pathOf(n.parent));
        }
        dbus_message_iter_close_container(&iter, &variant);
      } else if (name == "NActions") {
        const dbus_int32_t count = n.actions;
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "i", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &count);
        dbus_message_iter_close_container(&iter, &variant);
      } else {
        // The prepared reply is released first, because MessageRef releases only the message it
        // holds at the end.
        dbus_message_unref(reply.message);
        reply.message = dbus_message_new_error(message, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
      }
    } else {
      dbus_message_unref(reply.message);
      reply.message = dbus_message_new_error(message, "org.freedesktop.DBus.Error.UnknownMethod", "not served");
    }
  }
  // Sending takes a reference of its own, so releasing ours on return is fine. No serial is
  // needed, as no answer to a reply is expected.
  dbus_connection_send(connection_, reply.message, nullptr);
  // Keeps libdbus from handling the call further and answering it a second time.
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace quillow::testing
