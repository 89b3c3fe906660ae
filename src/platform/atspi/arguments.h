#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/bus.h"

// Reading the arguments of a reply, and adding those of a call. A reply whose arguments are not
// of the expected types gives nothing: it tells nothing about the object.
namespace quillow::atspi::arguments {

// The reply's single argument of the D-Bus basic type, or nothing.
std::optional<std::string> text(DBusMessage* reply);
std::optional<bool> boolean(DBusMessage* reply);
std::optional<std::uint32_t> unsigned32(DBusMessage* reply);

// A property's value from org.freedesktop.DBus.Properties.Get: the variant's text, or nothing.
std::optional<std::string> textVariant(DBusMessage* reply);

// A property's value from org.freedesktop.DBus.Properties.Get: the variant's object reference.
std::optional<ObjectRef> objectRefVariant(DBusMessage* reply);

// The most object references a reply may hold: a browser's element has far fewer children (a
// window with thousands of tabs still fits). A reply with more tells nothing, so that no count a
// peer makes up drives a loop or an allocation.
inline constexpr std::size_t kMaxReferences = 20'000;

// An array of object references, a(so); nothing when it holds more than kMaxReferences.
std::optional<std::vector<ObjectRef>> objectRefs(DBusMessage* reply);

// A dictionary of texts, a{ss}.
std::optional<std::map<std::string, std::string>> textMap(DBusMessage* reply);

// An array of texts, as.
std::optional<std::vector<std::string>> textArray(DBusMessage* reply);

// An array of unsigned integers, au.
std::optional<std::vector<std::uint32_t>> unsigned32Array(DBusMessage* reply);

// A property's value from org.freedesktop.DBus.Properties.Get: the variant's 32-bit integer.
std::optional<std::int32_t> int32Variant(DBusMessage* reply);

// Appends the arguments to a call; false when they cannot be sent (text that is not UTF-8, or
// no memory).
bool appendText(DBusMessage* call, const std::string& text);
bool appendInt32(DBusMessage* call, std::int32_t value);
bool appendUnsigned32(DBusMessage* call, std::uint32_t value);
bool appendBoolean(DBusMessage* call, bool value);

// The status of a call whose reply is read by `parse` into `out`: the call's own status, or
// cannotComplete for a reply that `parse` does not accept.
template <class T>
ax::Status take(Reply reply, std::optional<T> (*parse)(DBusMessage*), T& out) {
  if (reply.status != ax::status::success) return reply.status;
  auto value = parse(reply.message.get());
  if (!value) return ax::status::cannotComplete;
  out = *std::move(value);
  return ax::status::success;
}

}  // namespace quillow::atspi::arguments
