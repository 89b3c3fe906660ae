#include "platform/atspi/dbus.h"

namespace quillow::atspi {

namespace {

// How long the hello to a bus daemon may take: the daemon answers at once unless it is stopped.
constexpr int kHelloTimeoutMs = 1000;

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& address) {
  // libdbus would start a bus of its own for this address; quillow only joins one that runs.
  if (address.empty() || address.starts_with("autolaunch:")) return nullptr;
  Error error;
  DBusConnection* raw = dbus_connection_open_private(address.c_str(), error.get());
  if (raw == nullptr) return nullptr;
  // A lost bus must end a call, not the process.
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  std::unique_ptr<Connection> connection(new Connection(raw));
  // The hello by hand rather than dbus_bus_register, which waits up to 25 s.
  Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  if (!hello) return nullptr;
  Error helloError;
  Message reply = connection->call(hello.get(), kHelloTimeoutMs, helloError);
  const char* name = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
      !dbus_bus_set_unique_name(raw, name)) {
    return nullptr;
  }
  return connection;
}

Connection::~Connection() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

Message Connection::call(DBusMessage* request, int timeoutMs, Error& error) {
  return Message(dbus_connection_send_with_reply_and_block(connection_, request, timeoutMs, error.get()));
}

}  // namespace quillow::atspi
