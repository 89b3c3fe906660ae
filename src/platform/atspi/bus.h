#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ax/platform.h"
#include "platform/atspi/dbus.h"

// The accessibility bus (AT-SPI2) of the user's session: how it is found, and the one place
// where a call on it is made and its failure is given a meaning.
namespace quillow::atspi {

// One accessible object: the unique bus name of the application that serves it and its path
// there. Both stay the same for every client while the application runs.
struct ObjectRef {
  std::string busName;
  std::string path;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// A call's reply, or the status that says why there is none.
struct Reply {
  ax::Status status = ax::status::success;
  Message message;  // set exactly when status is success
};

// What a failed call's D-Bus error means: invalidElement when the application answered that the
// object does not exist; attributeUnsupported when it does not implement the interface, method
// or property; cannotComplete for everything else (no reply in time, the application gone from
// the bus, a broken connection): then nothing may be concluded.
ax::Status statusOfError(std::string_view errorName);

// Why the accessibility bus of the session could not be joined, most basic first.
enum class BusProblem {
  none,
  noSessionBus,           // no $DBUS_SESSION_BUS_ADDRESS, and no socket of this user at $XDG_RUNTIME_DIR/bus
  refusedAddress,         // an address whose transport could start a program, or that quillow does not use
  sessionBusUnreachable,  // the session bus does not answer, or refuses this user
  otherUser,              // a bus, or the session's accessibility launcher, is run by another user
  noAccessibilityBus,     // the session bus has no accessibility launcher, or its bus cannot be joined
};

// What an attempt to join gave: the bus, or the problem, with the environment variable it came
// from and the transport refused where they matter.
struct JoinOutcome;

class Bus {
 public:
  // Joins the accessibility bus of this session: the one $AT_SPI_BUS_ADDRESS names, else the one
  // the session bus's org.a11y.Bus service gives (which starts it when needed), when that service
  // runs as this user. The session bus is $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus;
  // none is started. Each connection is bounded by `timeoutMs` and the run's deadline (see
  // Connection::open).
  static JoinOutcome join(int timeoutMs);

  // A bus that answers no call: every call's status is cannotComplete.
  static std::shared_ptr<Bus> unconnected();

  // True when the session has accessibility switched on (org.a11y.Status.IsEnabled), so that
  // applications publish their interface; also true for a bus named by $AT_SPI_BUS_ADDRESS.
  bool accessibilityOn() const { return accessibilityOn_; }

  // How long each later call waits for its reply.
  void setTimeout(int timeoutMs) { timeoutMs_ = timeoutMs; }
  // That timeout, in seconds.
  double timeout() const { return timeoutMs_ / 1000.0; }

  // Sends the method call and waits for its reply; a failure's status is statusOfError's, and
  // cannotComplete for a call that could not be made.
  Reply call(DBusMessage* request);

  // A new method call on `object`, or null when libdbus cannot make one.
  static Message methodCall(const ObjectRef& object, const char* interface, const char* method);

 private:
  Bus(std::unique_ptr<Connection> connection, bool accessibilityOn, int timeoutMs)
      : connection_(std::move(connection)), accessibilityOn_(accessibilityOn), timeoutMs_(timeoutMs) {}

  std::unique_ptr<Connection> connection_;  // null when unconnected
  bool accessibilityOn_;
  int timeoutMs_;
};

// The session bus's address, without starting one: $DBUS_SESSION_BUS_ADDRESS, else the socket of
// this user at $XDG_RUNTIME_DIR/bus; empty when there is neither.
std::string sessionBusAddress();

// The user that runs the process that owns `name` on the bus; nothing when it cannot be told.
std::optional<std::uint32_t> ownerUser(Connection& bus, const char* name, int timeoutMs);

struct JoinOutcome {
  std::shared_ptr<Bus> bus;  // null exactly when there is a problem
  BusProblem problem = BusProblem::none;
  std::string variable{};   // the environment variable whose address was refused or unreachable, if any
  std::string transport{};  // refusedAddress: the transport refused
};

}  // namespace quillow::atspi
