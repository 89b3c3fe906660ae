/*
 * Has the application search below an object for elements with a given attribute, which saves
 * walking the tree with one call per element. The match rule is built by hand with nested
 * iterators because it is a struct of arrays, then the sort order, the limit and the traversal
 * flag follow as plain arguments. Their order and types form the method's signature, so none can
 * be left out or moved.
 */
#include <atspi/atspi-constants.h>

#include "platform/atspi/arguments.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {
namespace {

// Appends the match rule "the object attribute `key` is `value`": states, roles and interfaces
// match anything; the attributes are matched with "any", the one mode in which bridges compare
// them at all.
bool appendAttributeRule(DBusMessage* call, const std::string& key, const std::string& value) {
  // libdbus must not be given text that is not UTF-8, so both are checked before anything is
  // appended.
  if (!dbus_validate_utf8(key.c_str(), nullptr) || !dbus_validate_utf8(value.c_str(), nullptr)) return false;
  DBusMessageIter iter, rule, array, dict, entry;
  // Values are appended by address, so even constants need a variable.
  const dbus_int32_t zero = 0;
  const dbus_int32_t all = ATSPI_Collection_MATCH_ALL;
  const dbus_int32_t any = ATSPI_Collection_MATCH_ANY;
  const dbus_bool_t invert = FALSE;
  const char* keyText = key.c_str();
  const char* valueText = value.c_str();
  dbus_message_iter_init_append(call, &iter);
  // From here on `ok` stops every later step after the first failure. The message is then half
  // built and must not be sent; the caller drops it.
  bool ok = dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &rule);
  // States: none asked for, all of them.
  ok = ok && dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array) &&
       dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &zero) &&
       dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &zero) &&
       dbus_message_iter_close_container(&rule, &array) && dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  // A dictionary is an array of entries: the entry is closed into `dict` before `dict` is closed
  // into `rule`. Structs and entries take no signature, arrays must state that of their elements.
  ok = ok && dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &dict) &&
       dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
       dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &keyText) &&
       dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &valueText) &&
       dbus_message_iter_close_container(&dict, &entry) && dbus_message_iter_close_container(&rule, &dict) &&
       dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &any);
  // Roles: a set of 128 bits, none asked for.
  ok = ok && dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
  // Four words of 32 bits make the 128.
  for (int word = 0; ok && word < 4; ++word) ok = dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &zero);
  ok = ok && dbus_message_iter_close_container(&rule, &array) && dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  // Interfaces: an empty array is still opened and closed, as the signature needs it in place.
  ok = ok && dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &array) &&
       dbus_message_iter_close_container(&rule, &array) && dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  ok = ok && dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert) &&
       dbus_message_iter_close_container(&iter, &rule);
  return ok;
}

}  // namespace

ax::Status getMatchesWithAttribute(Bus& bus, const ObjectRef& object, const std::string& key, const std::string& value,
                                   std::int32_t most, std::vector<ObjectRef>& matches) {
  Message call = Bus::methodCall(object, ATSPI_DBUS_INTERFACE_COLLECTION, "GetMatches");
  // Null is checked first here because appendAttributeRule uses the message without a check of its
  // own.
  if (!call || !appendAttributeRule(call.get(), key, value) ||
      !arguments::appendUnsigned32(call.get(), ATSPI_Collection_SORT_ORDER_CANONICAL) ||
      !arguments::appendInt32(call.get(), most) || !arguments::appendBoolean(call.get(), true)) {
    return ax::status::cannotComplete;
  }
  // objectRefs applies its own cap, whatever `most` asked for: a longer reply gives
  // cannotComplete.
  return arguments::take(bus.call(call.get()), arguments::objectRefs, matches);
}

}  // namespace quillow::atspi
