// The AT-SPI layer's reading of replies and the meaning it gives failed calls: a reply of the
// wrong shape tells nothing, and no failure is ever taken for an absent value but the
// application's own "no such object" and "not implemented".
#include "platform/atspi/arguments.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/atspi/bus.h"

namespace quillow::atspi {
namespace {

// A reply whose arguments `append` writes.
Message reply(const std::function<void(DBusMessageIter&)>& append) {
  // The message is only built in memory and never sent, so these tests need no bus.
  Message message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  DBusMessageIter iter;
  dbus_message_iter_init_append(message.get(), &iter);
  append(iter);
  return message;
}

// libdbus takes the address of the value, which for a string is the address of the char pointer,
// not the pointer itself.
void appendText(DBusMessageIter& iter, const char* text) { dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &text); }

// Appends one (bus name, path) struct. Text and object path are both passed as char pointers, so
// pathType alone decides which type goes on the wire. Structs take a null signature, as their type
// follows from what is appended.
void appendRef(DBusMessageIter& array, const char* bus, const char* path, int pathType = DBUS_TYPE_OBJECT_PATH) {
  DBusMessageIter pair;
  dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &pair);
  appendText(pair, bus);
  dbus_message_iter_append_basic(&pair, pathType, &path);
  dbus_message_iter_close_container(&array, &pair);
}

Message refs(int pathType = DBUS_TYPE_OBJECT_PATH) {
  return reply([&](DBusMessageIter& iter) {
    DBusMessageIter array;
    // The element signature declared here has to match what appendRef writes, so it switches
    // together with pathType.
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, pathType == DBUS_TYPE_OBJECT_PATH ? "(so)" : "(ss)", &array);
    appendRef(array, ":1.4", "/org/a11y/atspi/accessible/1", pathType);
    appendRef(array, ":1.4", "/org/a11y/atspi/accessible/2", pathType);
    dbus_message_iter_close_container(&iter, &array);
  });
}

TEST(AtspiArguments, ObjectReferences) {
  // The reply is a temporary freed at the end of this statement, so the references compared below
  // must own their text.
  const auto read = arguments::objectRefs(refs().get());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<ObjectRef>{{":1.4", "/org/a11y/atspi/accessible/1"}, {":1.4", "/org/a11y/atspi/accessible/2"}}));
  // A path sent as text, a lone text, an extra argument, no argument: no answer.
  EXPECT_FALSE(arguments::objectRefs(refs(DBUS_TYPE_STRING).get()));
  EXPECT_FALSE(arguments::objectRefs(reply([](DBusMessageIter& i) { appendText(i, "x"); }).get()));
  // The leading array is a valid, empty list of references; only the text after it makes the reply
  // unacceptable, so trailing arguments have to be noticed.
  EXPECT_FALSE(arguments::objectRefs(reply([](DBusMessageIter& i) {
                 DBusMessageIter array;
                 dbus_message_iter_open_container(&i, DBUS_TYPE_ARRAY, "(so)", &array);
                 dbus_message_iter_close_container(&i, &array);
                 appendText(i, "extra");
               }).get()));
  EXPECT_FALSE(arguments::objectRefs(reply([](DBusMessageIter&) {}).get()));
  EXPECT_FALSE(arguments::objectRefs(nullptr));
}

TEST(AtspiArguments, TextsTruthsNumbersAndMaps) {
  EXPECT_EQ(arguments::text(reply([](DBusMessageIter& i) { appendText(i, "page tab"); }).get()), "page tab");
  // D-Bus booleans are 32 bits wide in memory. Passing the address of a one-byte C++ bool would
  // make libdbus read past it.
  const dbus_bool_t yes = TRUE;
  // Compared with true rather than merely tested, because an answer of false is also a present
  // answer.
  EXPECT_EQ(arguments::boolean(reply([&](DBusMessageIter& i) { dbus_message_iter_append_basic(&i, DBUS_TYPE_BOOLEAN, &yes); }).get()),
            true);
  EXPECT_FALSE(arguments::boolean(reply([](DBusMessageIter& i) { appendText(i, "true"); }).get()));
  EXPECT_FALSE(arguments::text(reply([&](DBusMessageIter& i) { dbus_message_iter_append_basic(&i, DBUS_TYPE_BOOLEAN, &yes); }).get()));

  // A D-Bus map is an array of dict entries. Each entry is opened with a null signature, filled
  // with key then value, and closed before the next, which lets one iterator serve them all.
  const auto map = arguments::textMap(reply([](DBusMessageIter& i) {
    DBusMessageIter dict, entry;
    dbus_message_iter_open_container(&i, DBUS_TYPE_ARRAY, "{ss}", &dict);
    for (const auto& [key, value] : {std::pair{"id", "urlbar-input"}, std::pair{"tag", "input"}}) {
      dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      appendText(entry, key);
      appendText(entry, value);
      dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&i, &dict);
  }).get());
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("id"), "urlbar-input");
  EXPECT_EQ(map->size(), 2u);

  // Wraps one basic value in a variant. The value pointer is the address of the int or of the char
  // pointer, and it is used before reply returns, so the caller's variable outlives its use.
  const auto variant = [](int type, const void* value) {
    return reply([=](DBusMessageIter& i) {
      // D-Bus type codes are ASCII characters, so a single code plus a terminator is a full
      // signature: DBUS_TYPE_INT32 gives "i".
      const char signature[] = {static_cast<char>(type), '\0'};
      DBusMessageIter inner;
      dbus_message_iter_open_container(&i, DBUS_TYPE_VARIANT, signature, &inner);
      dbus_message_iter_append_basic(&inner, type, value);
      dbus_message_iter_close_container(&i, &inner);
    });
  };
  const dbus_int32_t one = 1;
  const char* name = "Firefox";
  EXPECT_EQ(arguments::int32Variant(variant(DBUS_TYPE_INT32, &one).get()), 1);
  EXPECT_EQ(arguments::textVariant(variant(DBUS_TYPE_STRING, &name).get()), "Firefox");
  // With the types swapped, neither reader converts: a number is not turned into text, nor text
  // into a number.
  EXPECT_FALSE(arguments::int32Variant(variant(DBUS_TYPE_STRING, &name).get()));
  EXPECT_FALSE(arguments::textVariant(variant(DBUS_TYPE_INT32, &one).get()));
}

TEST(AtspiArguments, ACallTakesItsOwnStatusOrNoAnswerForAReplyOfTheWrongShape) {
  std::string out;
  EXPECT_EQ(arguments::take(Reply{ax::status::success, reply([](DBusMessageIter& i) { appendText(i, "x"); })},
                            arguments::text, out),
            ax::status::success);
  EXPECT_EQ(out, "x");
  std::vector<ObjectRef> none;
  // The same one-text reply as above, now given to a reader that wants references. The call itself
  // succeeded, but the reader finds no answer, so success becomes cannotComplete.
  EXPECT_EQ(arguments::take(Reply{ax::status::success, reply([](DBusMessageIter& i) { appendText(i, "x"); })},
                            arguments::objectRefs, none),
            ax::status::cannotComplete);
  // A failed call carries no message, and its own status comes through instead of the
  // cannotComplete used for unreadable replies.
  EXPECT_EQ(arguments::take(Reply{ax::status::invalidElement, nullptr}, arguments::text, out), ax::status::invalidElement);
}

TEST(AtspiArguments, WhatCannotBeSentIsRefusedBeforeLibdbusSeesIt) {
  Message call(dbus_message_new_method_call(":1.4", "/org/a11y/atspi/accessible/1", "org.a11y.atspi.Text", "GetText"));
  // D-Bus strings must be valid UTF-8, in which the byte 0xff never occurs.
  EXPECT_FALSE(arguments::appendText(call.get(), "\xff"));
  // The explicit length of 3 keeps the NUL inside the string. libdbus takes C strings, so it would
  // see only "a".
  EXPECT_FALSE(arguments::appendText(call.get(), std::string("a\0b", 3)));
  // Text beyond ASCII is accepted, and the two refusals before it leave the same message usable.
  EXPECT_TRUE(arguments::appendText(call.get(), "é"));
  // Names and paths from other processes that libdbus would abort on.
  EXPECT_FALSE(Bus::methodCall({"not a bus name", "/org/a11y/atspi/accessible/1"}, "org.a11y.atspi.Accessible", "GetState"));
  // An object path has to begin with a slash.
  EXPECT_FALSE(Bus::methodCall({":1.4", "relative/path"}, "org.a11y.atspi.Accessible", "GetState"));
  EXPECT_TRUE(Bus::methodCall({":1.4", "/org/a11y/atspi/accessible/1"}, "org.a11y.atspi.Accessible", "GetState"));
}

TEST(AtspiBus, OnlyTheApplicationsOwnAnswersMeanAbsent) {
  const struct {
    const char* error;
    ax::Status status;
  } cases[] = {
      {"org.freedesktop.DBus.Error.UnknownObject", ax::status::invalidElement},
      {"org.freedesktop.DBus.Error.UnknownMethod", ax::status::attributeUnsupported},
      {"org.freedesktop.DBus.Error.UnknownInterface", ax::status::attributeUnsupported},
      {"org.freedesktop.DBus.Error.UnknownProperty", ax::status::attributeUnsupported},
      {"org.freedesktop.DBus.Error.NoReply", ax::status::cannotComplete},
      {"org.freedesktop.DBus.Error.Timeout", ax::status::cannotComplete},
      {"org.freedesktop.DBus.Error.ServiceUnknown", ax::status::cannotComplete},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", ax::status::cannotComplete},
      {"org.freedesktop.DBus.Error.Disconnected", ax::status::cannotComplete},
      {"org.freedesktop.DBus.Error.Failed", ax::status::cannotComplete},
      {"org.example.Error.UnknownObject", ax::status::cannotComplete},
      {"", ax::status::cannotComplete},
  };
  // The whole error name counts, not its ending: org.example.Error.UnknownObject yields
  // cannotComplete, though the freedesktop error with that ending yields invalidElement. An empty
  // name also falls to cannotComplete.
  for (const auto& c : cases) EXPECT_EQ(statusOfError(c.error), c.status) << c.error;
  // The names in this call are well formed, so the status comes from having no connection, not
  // from a refused message.
  EXPECT_EQ(Bus::unconnected()->call(Bus::methodCall({":1.4", "/a"}, "i.f", "M").get()).status, ax::status::cannotComplete);
}

}  // namespace
}  // namespace quillow::atspi
