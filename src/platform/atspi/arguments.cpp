/*
 * Turns replies into C++ values and appends basic arguments to calls. Each parser first has
 * single() check the reply's outer type, then descends into the variant or array and checks the
 * type of what it finds before reading it, because libdbus reads raw values without converting
 * them. The first mismatch discards the whole result, so a caller never sees a partly read list;
 * take() then reports cannotComplete. The append functions accept a null call and return false.
 */
#include "platform/atspi/arguments.h"

namespace quillow::atspi::arguments {
namespace {

// The reply's first argument when it is the only one and of `type`.
bool single(DBusMessage* reply, int type, DBusMessageIter& iter) {
  // Order matters: the iterator may be read only after init succeeds, which it does not for a
  // reply without arguments. has_next only looks ahead, so `iter` stays on the argument for the
  // caller.
  return reply != nullptr && dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == type &&
         !dbus_message_iter_has_next(&iter);
}

// The caller must have checked that `iter` is at a string or an object path; for other types
// libdbus would write something that is not a pointer.
std::string basicText(DBusMessageIter& iter) {
  const char* value = nullptr;
  dbus_message_iter_get_basic(&iter, &value);
  // The text belongs to the message, so it is copied before the reply is freed.
  return value == nullptr ? std::string() : std::string(value);
}

// The object reference (so) at `iter`, or nothing.
std::optional<ObjectRef> objectRefAt(DBusMessageIter& iter) {
  // Also covers an iterator past the end, whose type is DBUS_TYPE_INVALID.
  if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) return std::nullopt;
  DBusMessageIter pair;
  dbus_message_iter_recurse(&iter, &pair);
  if (dbus_message_iter_get_arg_type(&pair) != DBUS_TYPE_STRING) return std::nullopt;
  ObjectRef ref;
  ref.busName = basicText(pair);
  // Moving on fails when the struct has a single field. A plain string in second place is refused
  // too: the path must be typed as an object path.
  if (!dbus_message_iter_next(&pair) || dbus_message_iter_get_arg_type(&pair) != DBUS_TYPE_OBJECT_PATH) {
    return std::nullopt;
  }
  ref.path = basicText(pair);
  return ref;
}

}  // namespace

std::optional<std::string> text(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_STRING, iter)) return std::nullopt;
  return basicText(iter);
}

std::optional<bool> boolean(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_BOOLEAN, iter)) return std::nullopt;
  // libdbus writes four bytes for a boolean, more than a C++ bool may hold, hence dbus_bool_t.
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&iter, &value);
  return value != FALSE;
}

std::optional<std::uint32_t> unsigned32(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_UINT32, iter)) return std::nullopt;
  dbus_uint32_t value = 0;
  dbus_message_iter_get_basic(&iter, &value);
  return value;
}

std::optional<std::string> textVariant(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_VARIANT, iter)) return std::nullopt;
  DBusMessageIter variant;
  // A variant is a container: its value, and that value's own type, are seen only through a second
  // iterator.
  dbus_message_iter_recurse(&iter, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return std::nullopt;
  return basicText(variant);
}

std::optional<ObjectRef> objectRefVariant(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_VARIANT, iter)) return std::nullopt;
  DBusMessageIter variant;
  dbus_message_iter_recurse(&iter, &variant);
  return objectRefAt(variant);
}

std::optional<std::vector<ObjectRef>> objectRefs(DBusMessage* reply) {
  DBusMessageIter iter;
  // The element type comes from the signature, so an empty array of the right type passes and
  // gives an empty list, while an empty array of another type gives nothing.
  if (!single(reply, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_STRUCT) {
    return std::nullopt;
  }
  std::vector<ObjectRef> refs;
  DBusMessageIter array;
  dbus_message_iter_recurse(&iter, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
    // Checked before reading one more: exactly 20,000 references are accepted, and a 20,001st
    // gives up the whole list.
    if (refs.size() == kMaxReferences) return std::nullopt;
    auto ref = objectRefAt(array);
    // The signature check proved only that the elements are structs; their fields are checked
    // here.
    if (!ref) return std::nullopt;
    refs.push_back(*std::move(ref));
    dbus_message_iter_next(&array);
  }
  return refs;
}

std::optional<std::map<std::string, std::string>> textMap(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_DICT_ENTRY) {
    return std::nullopt;
  }
  std::map<std::string, std::string> map;
  DBusMessageIter array;
  dbus_message_iter_recurse(&iter, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&array, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) return std::nullopt;
    std::string key = basicText(entry);
    if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) {
      return std::nullopt;
    }
    // A key that comes twice keeps its last value.
    map[std::move(key)] = basicText(entry);
    dbus_message_iter_next(&array);
  }
  return map;
}

std::optional<std::vector<std::string>> textArray(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  std::vector<std::string> values;
  DBusMessageIter array;
  dbus_message_iter_recurse(&iter, &array);
  // The loop ends when the iterator runs off the array and its type becomes DBUS_TYPE_INVALID.
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
    if (values.size() == kMaxReferences) return std::nullopt;
    values.push_back(basicText(array));
    dbus_message_iter_next(&array);
  }
  return values;
}

std::optional<std::vector<std::uint32_t>> unsigned32Array(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_ARRAY, iter) || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_UINT32) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> values;
  DBusMessageIter array;
  dbus_message_iter_recurse(&iter, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32) {
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&array, &value);
    values.push_back(value);
    dbus_message_iter_next(&array);
  }
  return values;
}

std::optional<std::int32_t> int32Variant(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!single(reply, DBUS_TYPE_VARIANT, iter)) return std::nullopt;
  DBusMessageIter variant;
  dbus_message_iter_recurse(&iter, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32) return std::nullopt;
  dbus_int32_t value = 0;
  dbus_message_iter_get_basic(&variant, &value);
  return value;
}

bool appendText(DBusMessage* call, const std::string& text) {
  // libdbus aborts the process on text that is not UTF-8 or holds a NUL.
  if (call == nullptr || text.find('\0') != std::string::npos || !dbus_validate_utf8(text.c_str(), nullptr)) {
    return false;
  }
  // libdbus wants the address of a char pointer, not the text itself, and copies the text into the
  // message. DBUS_TYPE_INVALID ends the argument list.
  const char* value = text.c_str();
  return dbus_message_append_args(call, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
}

bool appendInt32(DBusMessage* call, std::int32_t value) {
  const dbus_int32_t sent = value;
  return call != nullptr && dbus_message_append_args(call, DBUS_TYPE_INT32, &sent, DBUS_TYPE_INVALID);
}

bool appendBoolean(DBusMessage* call, bool value) {
  // Widened to dbus_bool_t, since libdbus reads four bytes from the address and accepts only 0 or
  // 1.
  const dbus_bool_t sent = value ? TRUE : FALSE;
  return call != nullptr && dbus_message_append_args(call, DBUS_TYPE_BOOLEAN, &sent, DBUS_TYPE_INVALID);
}

bool appendUnsigned32(DBusMessage* call, std::uint32_t value) {
  const dbus_uint32_t sent = value;
  return call != nullptr && dbus_message_append_args(call, DBUS_TYPE_UINT32, &sent, DBUS_TYPE_INVALID);
}

}  // namespace quillow::atspi::arguments
