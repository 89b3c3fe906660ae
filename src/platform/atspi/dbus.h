#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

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

// The transport of the first entry of a D-Bus address (entries are separated by ';') through
// which quillow does not connect, such as "unixexec" or "autolaunch", which would start a
// program, or "tcp"; empty when every entry is "unix", the transport of a desktop's buses. An
// entry without a transport is refused as it stands.
std::string refusedTransport(std::string_view address);

// Why a bus could not be joined.
enum class ConnectProblem {
  none,
  refused,     // the address names a transport quillow does not connect through
  unreachable, // nothing listens there, or it refused this user, or it broke off
  silent,      // it did not authenticate and answer the hello by the deadline
  otherUser,   // the bus is run by another user
};

// A private connection to a bus, closed and released with the object.
class Connection {
 public:
  // Opens a connection to the bus at `address`: only through the unix transport (see
  // refusedTransport), authenticating and saying hello within `timeoutMs` and the run's
  // deadline, and only to a bus run by this process's user. Never starts a bus or a program.
  // Nothing when any of that fails; `problem` then says which.
  static std::unique_ptr<Connection> open(const std::string& address, int timeoutMs, ConnectProblem& problem);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `request` and waits at most `timeoutMs` (and never past the run's deadline, before
  // which it is not even sent) for its reply. On failure the reply is null and `error` holds the
  // reason: the peer's own error, or libdbus's NoReply when the time ran out and Disconnected
  // when the connection broke.
  Message call(DBusMessage* request, int timeoutMs, Error& error);

  // Sends `message` without waiting for an answer; false when it could not be queued.
  bool send(DBusMessage* message);

  // The next message that came in other than a reply to a call: a signal the bus passes on
  // (see AddMatch). Waits for one until `deadline` and never past the run's; null when none
  // came by then, or the connection broke.
  Message nextMessage(double deadline);

  // This connection's unique name on its bus (":1.42").
  std::string uniqueName() const;

 private:
  explicit Connection(DBusConnection* connection) : connection_(connection) {}
  DBusConnection* connection_;
};

// The largest message quillow takes from a bus: far above any answer a browser gives (a window
// with every element of a long page is under a megabyte), far below what would strain memory.
inline constexpr long kMaxMessageBytes = 16L * 1024 * 1024;

}  // namespace quillow::atspi
