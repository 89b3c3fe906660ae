#include "platform/atspi/bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quillow::atspi {
namespace {

constexpr const char* kLauncherName = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The session bus's address, without starting one.
std::string sessionBusAddress() {
  if (std::string address = environment("DBUS_SESSION_BUS_ADDRESS"); !address.empty()) return address;
  const std::string runtime = environment("XDG_RUNTIME_DIR");
  if (runtime.empty()) return {};
  // Where a per-user bus listens when the session has one.
  const std::string socket = runtime + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) return {};
  return "unix:path=" + socket;
}

// Asks the session bus where the accessibility bus is, and whether accessibility is on.
std::string askLauncher(Connection& session, int timeoutMs, bool& accessibilityOn) {
  Message getAddress(dbus_message_new_method_call(kLauncherName, kLauncherPath, kLauncherName, "GetAddress"));
  if (!getAddress) return {};
  Error error;
  Message reply = session.call(getAddress.get(), timeoutMs, error);
  const char* address = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
    return {};
  }
  const std::string result = address;

  accessibilityOn = false;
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
        dbus_bool_t on = FALSE;
        dbus_message_iter_get_basic(&variant, &on);
        accessibilityOn = on;
      }
    }
  }
  return result;
}

}  // namespace

ax::Status statusOfError(std::string_view errorName) {
  constexpr std::string_view prefix = "org.freedesktop.DBus.Error.";
  if (!errorName.starts_with(prefix)) return ax::status::cannotComplete;
  const std::string_view kind = errorName.substr(prefix.size());
  if (kind == "UnknownObject") return ax::status::invalidElement;
  if (kind == "UnknownMethod" || kind == "UnknownInterface" || kind == "UnknownProperty" || kind == "NotSupported") {
    return ax::status::attributeUnsupported;
  }
  // NoReply, Timeout, ServiceUnknown, Disconnected and the rest: the application did not say.
  return ax::status::cannotComplete;
}

std::shared_ptr<Bus> Bus::join(int timeoutMs) {
  bool accessibilityOn = true;
  std::string address = environment("AT_SPI_BUS_ADDRESS");
  if (address.empty()) {
    auto session = Connection::open(sessionBusAddress());
    if (!session) return nullptr;
    address = askLauncher(*session, timeoutMs, accessibilityOn);
  }
  auto connection = Connection::open(address);
  if (!connection) return nullptr;
  return std::shared_ptr<Bus>(new Bus(std::move(connection), accessibilityOn, timeoutMs));
}

std::shared_ptr<Bus> Bus::unconnected() { return std::shared_ptr<Bus>(new Bus(nullptr, false, 0)); }

Reply Bus::call(DBusMessage* request) {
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
  return Message(dbus_message_new_method_call(object.busName.c_str(), object.path.c_str(), interface, method));
}

}  // namespace quillow::atspi
