#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>
#include <string_view>

// Owners of libdbus's handles, and the one decision of what a failed call means.
namespace quillow::atspi {

struct MessageRelease {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
// A message, released with the object.
using Message = std::unique_ptr<DBusMessage, MessageRelease>;

// An error slot for one call, freed with the object.
class Error {
 public:
  Error() { dbus_error_init(&error_); }
  ~Error() { dbus_error_free(&error_); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  DBusError* get() { return &error_; }
  bool isSet() const { return dbus_error_is_set(&error_); }
  // The error's D-Bus name ("org.freedesktop.DBus.Error.NoReply"); empty when none is set.
  std::string_view name() const { return isSet() && error_.name != nullptr ? error_.name : ""; }

 private:
  DBusError error_;
};

// A private connection to a bus, closed and released with the object.
class Connection {
 public:
  // Opens a connection to the bus at `address` and says hello; nothing when either fails.
  // Never starts a bus: an address such as "autolaunch:" is refused.
  static std::unique_ptr<Connection> open(const std::string& address);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `request` and waits at most `timeoutMs` for its reply. On failure the reply is null
  // and `error` holds the reason: the peer's own error, or libdbus's NoReply when the time ran
  // out and Disconnected when the connection broke.
  Message call(DBusMessage* request, int timeoutMs, Error& error);

 private:
  explicit Connection(DBusConnection* connection) : connection_(connection) {}
  DBusConnection* connection_;
};

}  // namespace quillow::atspi
