/*
 * Finds the session's accessibility bus, connects to it, and gives every later call on it a
 * status. `Bus::join` opens the address in AT_SPI_BUS_ADDRESS when there is one; otherwise it
 * connects to the session bus, asks the launcher there for the address and opens a second
 * connection. The session connection lasts only as long as the join. Afterwards `methodCall`
 * builds a request and `call` sends it with the stored timeout, turning a D-Bus error into a
 * status through `statusOfError`.
 */
#include "platform/atspi/bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace quillow::atspi {
namespace {

constexpr const char* kLauncherName = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";

// An unset variable and one set to nothing both give an empty string, so callers only test for
// empty.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// What the session bus's accessibility launcher said.
struct Launcher {
  // The other two fields count only while this is `none`; the early returns of `askLauncher` leave
  // them at their defaults.
  BusProblem problem = BusProblem::none;
  std::string address{};  // of the accessibility bus
  bool accessibilityOn{false};
};

// Asks the session bus where the accessibility bus is, whether its launcher runs as this user,
// and whether accessibility is on.
Launcher askLauncher(Connection& session, int timeoutMs) {
  Launcher launcher;
  Message getAddress(dbus_message_new_method_call(kLauncherName, kLauncherPath, kLauncherName, "GetAddress"));
  if (!getAddress) return {BusProblem::noAccessibilityBus};
  Error error;
  // Starts the launcher when the session bus can.
  Message reply = session.call(getAddress.get(), timeoutMs, error);
  const char* address = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
    // Silence or a lost connection is put down to the session bus; any other error means that the
    // bus answered but offers no launcher. A reply without a string ends there too.
    const bool unanswered = error.name() == DBUS_ERROR_NO_REPLY || error.name() == DBUS_ERROR_DISCONNECTED;
    return {unanswered ? BusProblem::sessionBusUnreachable : BusProblem::noAccessibilityBus};
  }
  // Copied because the pointer leads into `reply`, which is freed on return.
  launcher.address = address;
  // Any program of the session can own the launcher's name; only one of this user is asked
  // where to connect.
  const auto owner = ownerUser(session, kLauncherName, timeoutMs);
  // Asked only after GetAddress, which may have just started the launcher: before that, the name
  // might have had no owner.
  if (!owner) return {BusProblem::noAccessibilityBus};
  if (*owner != geteuid()) return {BusProblem::otherUser};

  // From here on no failure is reported: whatever goes wrong, the address is still returned and
  // accessibility counts as off.
  Message getEnabled(
      dbus_message_new_method_call(kLauncherName, kLauncherPath, DBUS_INTERFACE_PROPERTIES, "Get"));
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  if (getEnabled && dbus_message_append_args(getEnabled.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                             &property, DBUS_TYPE_INVALID)) {
    Error enabledError;
    Message enabled = session.call(getEnabled.get(), timeoutMs, enabledError);
    DBusMessageIter iter;
    if (enabled && dbus_message_iter_init(enabled.get(), &iter) &&
        dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
      DBusMessageIter variant;
      dbus_message_iter_recurse(&iter, &variant);
      if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
        // libdbus writes a boolean as 32 bits, so it must not be read straight into a `bool`.
        dbus_bool_t on = FALSE;
        dbus_message_iter_get_basic(&variant, &on);
        launcher.accessibilityOn = on;
      }
    }
  }
  return launcher;
}

// The problem of a connection that could not be opened, from where its address came.
JoinOutcome failedJoin(ConnectProblem problem, BusProblem unreachable, const std::string& variable,
                       const std::string& address) {
  switch (problem) {
    // For "tcp:host=x" the transport reported is "tcp".
    case ConnectProblem::refused: return {nullptr, BusProblem::refusedAddress, variable, refusedTransport(address)};
    case ConnectProblem::otherUser: return {nullptr, BusProblem::otherUser, variable, {}};
    case ConnectProblem::none:
    case ConnectProblem::unreachable:
    case ConnectProblem::silent: break;
  }
  return {nullptr, unreachable, variable, {}};
}

}  // namespace

std::string sessionBusAddress() {
  if (std::string address = environment("DBUS_SESSION_BUS_ADDRESS"); !address.empty()) return address;
  const std::string runtime = environment("XDG_RUNTIME_DIR");
  if (runtime.empty()) return {};
  // Where a per-user bus listens when the session has one.
  const std::string socket = runtime + "/bus";
  struct stat info {};
  // Anything but a socket owned by this user counts as no session bus. With
  // XDG_RUNTIME_DIR=/run/user/1000 the result is "unix:path=/run/user/1000/bus".
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) return {};
  return "unix:path=" + socket;
}

std::optional<std::uint32_t> ownerUser(Connection& bus, const char* name, int timeoutMs) {
  Message call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                            "GetConnectionUnixUser"));
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return std::nullopt;
  Error error;
  Message reply = bus.call(call.get(), timeoutMs, error);
  // Zero is a real answer, root, which is why failure is reported as an empty optional instead.
  dbus_uint32_t uid = 0;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &uid, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  return uid;
}

ax::Status statusOfError(std::string_view errorName) {
  constexpr std::string_view prefix = "org.freedesktop.DBus.Error.";
  // An error name an application defines itself, outside the standard prefix, says nothing certain
  // about the object.
  if (!errorName.starts_with(prefix)) return ax::status::cannotComplete;
  const std::string_view kind = errorName.substr(prefix.size());
  if (kind == "UnknownObject") return ax::status::invalidElement;
  if (kind == "UnknownMethod" || kind == "UnknownInterface" || kind == "UnknownProperty" || kind == "NotSupported") {
    return ax::status::attributeUnsupported;
  }
  // NoReply, Timeout, ServiceUnknown, Disconnected and the rest: the application did not say.
  return ax::status::cannotComplete;
}

JoinOutcome Bus::join(int timeoutMs) {
  ConnectProblem problem = ConnectProblem::none;
  if (const std::string address = environment("AT_SPI_BUS_ADDRESS"); !address.empty()) {
    auto connection = Connection::open(address, timeoutMs, problem);
    if (!connection) return failedJoin(problem, BusProblem::noAccessibilityBus, "AT_SPI_BUS_ADDRESS", address);
    // No launcher is asked on this path, so accessibility is taken to be on.
    return {std::shared_ptr<Bus>(new Bus(std::move(connection), true, timeoutMs))};
  }
  // `sessionBusAddress` does not tell which variable it used, so that is worked out here for the
  // problem report.
  const bool named = !environment("DBUS_SESSION_BUS_ADDRESS").empty();
  const std::string sessionAddress = sessionBusAddress();
  if (sessionAddress.empty()) return {nullptr, BusProblem::noSessionBus};
  const std::string variable = named ? "DBUS_SESSION_BUS_ADDRESS" : "XDG_RUNTIME_DIR";
  auto session = Connection::open(sessionAddress, timeoutMs, problem);
  if (!session) return failedJoin(problem, BusProblem::sessionBusUnreachable, variable, sessionAddress);
  const Launcher launcher = askLauncher(*session, timeoutMs);
  if (launcher.problem != BusProblem::none) return {nullptr, launcher.problem};
  // The timeout starts afresh for each connection and launcher query, so a join can take several
  // times `timeoutMs`, up to the run's deadline.
  auto connection = Connection::open(launcher.address, timeoutMs, problem);
  // The variable stays empty because this address came from the launcher, not from the
  // environment.
  if (!connection) return failedJoin(problem, BusProblem::noAccessibilityBus, "", launcher.address);
  return {std::shared_ptr<Bus>(new Bus(std::move(connection), launcher.accessibilityOn, timeoutMs))};
}

std::shared_ptr<Bus> Bus::unconnected() { return std::shared_ptr<Bus>(new Bus(nullptr, false, 0)); }

Reply Bus::call(DBusMessage* request) {
  // Accepting null lets the result of `methodCall` be passed on unchecked.
  if (request == nullptr || !connection_) return {ax::status::cannotComplete, nullptr};
  Error error;
  Message reply = connection_->call(request, timeoutMs_, error);
  if (!reply) return {statusOfError(error.name()), nullptr};
  return {ax::status::success, std::move(reply)};
}

Message Bus::methodCall(const ObjectRef& object, const char* interface, const char* method) {
  // libdbus aborts the process on a malformed name or path; both come from other processes.
  if (!dbus_validate_bus_name(object.busName.c_str(), nullptr) || !dbus_validate_path(object.path.c_str(), nullptr)) {
    return nullptr;
  }
  // `interface` and `method` are not validated here, so callers must pass well-formed names.
  return Message(dbus_message_new_method_call(object.busName.c_str(), object.path.c_str(), interface, method));
}

}  // namespace quillow::atspi
