#include "platform/atspi/dbus.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/deadline.h"

namespace quillow::atspi {
namespace {

// Milliseconds left until `deadline`, at least 0, at most what libdbus takes.
int millisecondsUntil(double deadline) {
  const double left = std::ceil((deadline - monotonicSeconds()) * 1000.0);
  if (!(left > 0)) return 0;
  return static_cast<int>(std::min(left, 2147483647.0));
}

// True when the process at the other end of the connection's socket runs as this user.
bool peerIsThisUser(DBusConnection* connection) {
  int fd = -1;
  if (!dbus_connection_get_socket(connection, &fd)) return false;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials &&
         credentials.uid == geteuid();
}

}  // namespace

std::string refusedTransport(std::string_view address) {
  if (address.empty()) return "(none)";
  for (std::size_t start = 0; start <= address.size();) {
    const std::size_t end = std::min(address.find(';', start), address.size());
    const std::string_view entry = address.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return std::string(entry);
    if (entry.substr(0, colon) != "unix") return std::string(entry.substr(0, colon));
  }
  return {};
}

std::unique_ptr<Connection> Connection::open(const std::string& address, int timeoutMs, ConnectProblem& problem) {
  // libdbus would start a program for "unixexec:", a bus of its own for "autolaunch:".
  if (!refusedTransport(address).empty()) {
    problem = ConnectProblem::refused;
    return nullptr;
  }
  problem = ConnectProblem::unreachable;
  const double deadline = withinRun(monotonicSeconds() + timeoutMs / 1000.0);
  Error error;
  // Connects a local socket, which does not wait for the server; the rest is below.
  DBusConnection* raw = dbus_connection_open_private(address.c_str(), error.get());
  if (raw == nullptr) return nullptr;
  std::unique_ptr<Connection> connection(new Connection(raw));
  // A lost bus must end a call, not the process.
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  dbus_connection_set_max_message_size(raw, kMaxMessageBytes);
  dbus_connection_set_max_received_size(raw, 2 * kMaxMessageBytes);
  // The authentication by hand, one bounded turn at a time: a blocking call would wait for it
  // without a bound, on a server that accepts and never speaks.
  while (!dbus_connection_get_is_authenticated(raw)) {
    if (!dbus_connection_get_is_connected(raw)) return nullptr;
    const int left = millisecondsUntil(deadline);
    if (left == 0) {
      problem = ConnectProblem::silent;
      return nullptr;
    }
    if (!dbus_connection_read_write(raw, std::min(left, 50))) return nullptr;
  }
  if (!peerIsThisUser(raw)) {
    problem = ConnectProblem::otherUser;
    return nullptr;
  }
  // The hello by hand rather than dbus_bus_register, which waits up to 25 s.
  Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  if (!hello) return nullptr;
  Error helloError;
  Message reply = connection->call(hello.get(), std::max(1, millisecondsUntil(deadline)), helloError);
  const char* name = nullptr;
  if (!reply) {
    if (helloError.name() == DBUS_ERROR_NO_REPLY || millisecondsUntil(deadline) == 0) problem = ConnectProblem::silent;
    return nullptr;
  }
  if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
      !dbus_bus_set_unique_name(raw, name)) {
    return nullptr;
  }
  problem = ConnectProblem::none;
  return connection;
}

Connection::~Connection() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

Message Connection::call(DBusMessage* request, int timeoutMs, Error& error) {
  const int bounded = std::min(timeoutMs, millisecondsUntil(runDeadline()));
  if (bounded <= 0) {
    dbus_set_error_const(error.get(), DBUS_ERROR_NO_REPLY, "the run's time is up");
    return nullptr;
  }
  return Message(dbus_connection_send_with_reply_and_block(connection_, request, bounded, error.get()));
}

bool Connection::send(DBusMessage* message) {
  if (!dbus_connection_send(connection_, message, nullptr)) return false;
  dbus_connection_flush(connection_);
  return true;
}

Message Connection::nextMessage(double deadline) {
  for (;;) {
    Message message(dbus_connection_pop_message(connection_));
    if (message) return message;
    if (!dbus_connection_get_is_connected(connection_)) return nullptr;
    const int left = millisecondsUntil(withinRun(deadline));
    if (left == 0) return nullptr;
    if (!dbus_connection_read_write(connection_, std::min(left, 100))) return nullptr;
  }
}

std::string Connection::uniqueName() const {
  const char* name = dbus_bus_get_unique_name(connection_);
  return name == nullptr ? std::string() : std::string(name);
}

}  // namespace quillow::atspi
