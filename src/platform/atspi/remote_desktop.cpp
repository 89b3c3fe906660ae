/*
 * Gets a keyboard session from the desktop's remote-desktop portal over D-Bus and feeds key
 * presses into it. connect() opens a bus connection and settles on the unique name of the portal's
 * process, offer() reads two properties, and start() makes three requests in a fixed order, each
 * needing the one before. Those three go through request(), which subscribes to the Response
 * signal, sends the call, then reads messages until the signal or the deadline. session_ and
 * started_ carry the state between calls: keysym() refuses until start() has granted, and
 * closeSession(), run by start() and the destructor, resets both.
 */
#include "platform/atspi/remote_desktop.h"

#include <sys/random.h>
#include <unistd.h>

#include <map>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/deadline.h"
#include "platform/atspi/bus.h"

namespace quillow::atspi::portal {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// One bit of the portal's device mask: sent as the "types" option and tested against the masks
// that come back.
constexpr std::uint32_t kKeyboardDevice = 1;
// Keep the consent until the user withdraws it.
constexpr std::uint32_t kPersistUntilRevoked = 2;

using OptionValue = std::variant<std::string, std::uint32_t>;
using Options = std::vector<std::pair<std::string, OptionValue>>;

// A handle token: letters and digits, unguessable, so that no other client can wait on (or
// answer for) this one's requests by their path.
std::string randomToken() {
  unsigned char bytes[12] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may hand over fewer bytes than asked, so each round asks for the rest.
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  std::string token = "quillow";
  constexpr char kHex[] = "0123456789abcdef";
  for (const unsigned char b : bytes) {
    // High half first: the byte 0x3f adds '3', then 'f'. Twelve bytes give 24 digits, which suit
    // an object path element, where only letters, digits and '_' may stand.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// Appends an a{sv} dictionary; an empty list still appends an empty one, which the method
// signatures need. On false the containers may be left open, so the message must not be sent: the
// callers drop it.
bool appendOptions(DBusMessageIter* iter, const Options& options) {
  DBusMessageIter array;
  if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "{sv}", &array)) return false;
  for (const auto& [key, value] : options) {
    DBusMessageIter entry, variant;
    const char* name = key.c_str();
    // A dict entry takes no signature of its own: libdbus knows it from the array's "{sv}".
    if (!dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
        !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name)) {
      return false;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
      const char* chars = text->c_str();
      // libdbus demands valid UTF-8 of whoever appends a string, so a bad text is turned down here
      // first.
      if (!dbus_validate_utf8(chars, nullptr) ||
          !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) ||
          !dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &chars)) {
        return false;
      }
    } else {
      const dbus_uint32_t number = std::get<std::uint32_t>(value);
      if (!dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "u", &variant) ||
          !dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &number)) {
        return false;
      }
    }
    if (!dbus_message_iter_close_container(&entry, &variant) || !dbus_message_iter_close_container(&array, &entry)) {
      return false;
    }
  }
  return dbus_message_iter_close_container(iter, &array) != 0;
}

// An empty string is no valid path, so a call built without a session fails here.
bool appendPath(DBusMessageIter* iter, const std::string& path) {
  const char* chars = path.c_str();
  return dbus_validate_path(chars, nullptr) && dbus_message_iter_append_basic(iter, DBUS_TYPE_OBJECT_PATH, &chars);
}

// The texts and numbers of a results dictionary, a{sv}, at `iter`; an object path counts as a
// text (a portal may hand a session back either way). Other values are left out.
std::map<std::string, OptionValue> readResults(DBusMessageIter* iter) {
  std::map<std::string, OptionValue> results;
  // The element type may be asked of an array only, hence the order of the tests. A Response that
  // lacks its second argument gives an empty map.
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(iter) != DBUS_TYPE_DICT_ENTRY) {
    return results;
  }
  DBusMessageIter array;
  dbus_message_iter_recurse(iter, &array);
  // Entries past the 64th are ignored, which bounds the work a reply can cause.
  for (int count = 0; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY && count < 64; ++count) {
    DBusMessageIter entry, variant;
    dbus_message_iter_recurse(&array, &entry);
    const char* key = nullptr;
    if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
      dbus_message_iter_get_basic(&entry, &key);
      dbus_message_iter_next(&entry);
    }
    if (key != nullptr && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&entry, &variant);
      const int type = dbus_message_iter_get_arg_type(&variant);
      if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
        const char* text = nullptr;
        dbus_message_iter_get_basic(&variant, &text);
        // Copied, since the text belongs to the message. A key that comes twice keeps its last
        // value.
        results[key] = std::string(text);
      } else if (type == DBUS_TYPE_UINT32) {
        dbus_uint32_t number = 0;
        dbus_message_iter_get_basic(&variant, &number);
        results[key] = static_cast<std::uint32_t>(number);
      }
    }
    dbus_message_iter_next(&array);
  }
  return results;
}

// Empty for a missing key and for a number alike. start() relies on that: an empty session handle
// fails the path check, and an empty restore token means there is none.
std::string textResult(const std::map<std::string, OptionValue>& results, const std::string& key) {
  const auto found = results.find(key);
  if (found == results.end()) return {};
  const auto* text = std::get_if<std::string>(&found->second);
  return text == nullptr ? std::string() : *text;
}

// A property's value as an unsigned number: the variant of a Properties.Get reply.
std::optional<std::uint32_t> unsignedProperty(DBusMessage* reply) {
  DBusMessageIter iter, variant;
  if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&iter, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_UINT32) return std::nullopt;
  dbus_uint32_t value = 0;
  dbus_message_iter_get_basic(&variant, &value);
  return value;
}

// An error that says no answer came: nothing may be concluded from it.
bool isSilence(std::string_view error) {
  return error == DBUS_ERROR_NO_REPLY || error == DBUS_ERROR_TIMEOUT || error == DBUS_ERROR_DISCONNECTED;
}

// Either the portal's own error name or the bus's general one. start() uses this to tell a refused
// restore token from other failures.
bool isInvalidArgument(std::string_view error) {
  return error == "org.freedesktop.portal.Error.InvalidArgument" || error == DBUS_ERROR_INVALID_ARGS;
}

// The bus daemon's method call, with one text argument.
Message busCall(const char* method, const char* argument) {
  Message call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method));
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) return nullptr;
  return call;
}

}  // namespace

std::string requestPathFor(const std::string& uniqueName, const std::string& token) {
  std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
  for (char& c : sender) {
    // An object path element may not hold a dot.
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Every way out sets `problem`, to none on success. `timeoutMs` is given to each step afresh
// rather than shared among them, so the whole can take several times as long.
std::unique_ptr<RemoteDesktop> RemoteDesktop::connect(int timeoutMs, Problem& problem) {
  const std::string address = sessionBusAddress();
  if (address.empty()) {
    problem = Problem::noSessionBus;
    return nullptr;
  }
  ConnectProblem connectProblem = ConnectProblem::none;
  auto bus = Connection::open(address, timeoutMs, connectProblem);
  if (!bus) {
    problem = connectProblem == ConnectProblem::silent      ? Problem::noAnswer
              : connectProblem == ConnectProblem::otherUser ? Problem::otherUser
                                                            : Problem::noSessionBus;
    return nullptr;
  }
  const auto owner = [&]() -> std::optional<std::string> {
    Message call = busCall("GetNameOwner", kPortalName);
    Error error;
    Message reply = call ? bus->call(call.get(), timeoutMs, error) : nullptr;
    const char* name = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
      return std::nullopt;
    }
    // Copied, because `name` points into the reply, which is freed on return.
    return std::string(name);
  };
  auto name = owner();
  if (!name) {
    // Desktops start their portal on its first call: a ping to its name does, where it can be.
    Message ping(dbus_message_new_method_call(kPortalName, kPortalPath, "org.freedesktop.DBus.Peer", "Ping"));
    Error error;
    Message pong = ping ? bus->call(ping.get(), timeoutMs, error) : nullptr;
    // Looked up again, as it is the owner's unique name, not the well-known one, that later calls
    // are sent to.
    if (pong) name = owner();
    if (!name) {
      // Only a ping that ran out of time counts as noAnswer; another error, or a pong with still
      // no owner, means noPortal.
      problem = !pong && (error.name() == DBUS_ERROR_NO_REPLY) ? Problem::noAnswer : Problem::noPortal;
      return nullptr;
    }
  }
  // Another program of the session could own the portal's name; keys go through one of this
  // user's own only.
  const auto uid = ownerUser(*bus, name->c_str(), timeoutMs);
  if (!uid) {
    problem = Problem::noAnswer;
    return nullptr;
  }
  if (*uid != geteuid()) {
    problem = Problem::otherUser;
    return nullptr;
  }
  problem = Problem::none;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<RemoteDesktop>(new RemoteDesktop(std::move(bus), *std::move(name), timeoutMs));
}

// Runs while bus_ is still alive, since members are destroyed after this body.
RemoteDesktop::~RemoteDesktop() { closeSession(); }

void RemoteDesktop::closeSession() {
  // Makes repeated calls harmless: the first one clears session_, and the next returns here.
  if (session_.empty()) return;
  // Ending the connection ends the session too; the call only says so at once.
  Message close(dbus_message_new_method_call(portal_.c_str(), session_.c_str(), kSession, "Close"));
  if (close) {
    // Nobody waits for the reply, so the bus is told that none is wanted.
    dbus_message_set_no_reply(close.get(), TRUE);
    bus_->send(close.get());
  }
  session_.clear();
  started_ = false;
}

// A null request gives a null reply and leaves `error` untouched, so a message that could not be
// built needs no separate handling.
Message RemoteDesktop::call(Message request, Error& error) {
  if (!request) return nullptr;
  return bus_->call(request.get(), timeoutMs_, error);
}

std::optional<Offer> RemoteDesktop::offer(bool& answered) {
  answered = true;
  const auto property = [&](const char* name) -> std::optional<std::uint32_t> {
    Message get(dbus_message_new_method_call(portal_.c_str(), kPortalPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &kRemoteDesktop, DBUS_TYPE_STRING, &name,
                                          DBUS_TYPE_INVALID)) {
      return std::nullopt;
    }
    Error error;
    Message reply = call(std::move(get), error);
    if (!reply) {
      // Any other error says that the portal does not serve the interface (a backend without it).
      if (isSilence(error.name())) answered = false;
      return std::nullopt;
    }
    return unsignedProperty(reply.get());
  };
  const auto version = property("version");
  // Without a version there is no offer, and the second property is not asked for, which saves
  // another wait on a silent portal.
  if (!version) return std::nullopt;
  const auto devices = property("AvailableDeviceTypes");
  // Silence on the second property voids the whole offer. An error reply does not: `devices` is
  // then empty and the offer stands without a keyboard. A mask of 3 has the keyboard bit (3 & 1 =
  // 1), a mask of 2 has not.
  if (!answered) return std::nullopt;
  return Offer{*version, devices && (*devices & kKeyboardDevice) != 0};
}

std::string RemoteDesktop::requestPath(const std::string& token) const {
  return requestPathFor(bus_->uniqueName(), token);
}

std::optional<RemoteDesktop::Response> RemoteDesktop::request(Message request, const std::string& token,
                                                              double deadline, bool& unanswered, bool& refused,
                                                              bool& silent) {
  // start() passes the same three flags to each request, so what the last one left must go.
  unanswered = refused = silent = false;
  // A request that could not be built ends with all flags down, which start() reports as failed.
  if (!request) return std::nullopt;
  // Subscribed before the call, so that no answer comes before it can be heard.
  const std::string path = requestPath(token);
  const auto listen = [&](const std::string& object) {
    const std::string rule = "type='signal',sender='" + portal_ + "',interface='" + kRequest +
                             "',member='Response',path='" + object + "'";
    Message add = busCall("AddMatch", rule.c_str());
    Error error;
    // The reply is awaited, so the bus has the rule in place before the portal is called.
    if (add && bus_->call(add.get(), timeoutMs_, error)) return true;
    silent = isSilence(error.name());
    return false;
  };
  if (!listen(path)) return std::nullopt;
  Error error;
  Message reply = call(std::move(request), error);
  if (!reply) {
    refused = isInvalidArgument(error.name());
    silent = isSilence(error.name());
    return std::nullopt;
  }
  const char* handle = nullptr;
  if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  // An older portal makes its request object elsewhere; its answer may then have gone by.
  const std::string other = handle;
  if (other != path && !listen(other)) return std::nullopt;
  for (;;) {
    Message message = bus_->nextMessage(deadline);
    // Null means that the deadline passed or the connection was lost; the clock tells them apart
    // after the loop.
    if (!message) break;
    if (dbus_message_get_type(message.get()) != DBUS_MESSAGE_TYPE_SIGNAL ||
        !dbus_message_is_signal(message.get(), kRequest, "Response")) {
      continue;
    }
    const char* sender = dbus_message_get_sender(message.get());
    const char* object = dbus_message_get_path(message.get());
    // A match rule does not keep out signals addressed directly to this connection, so sender and
    // path are checked here too. The path also sorts out a late Response to an earlier request.
    if (sender == nullptr || object == nullptr || sender != portal_ || (object != path && object != other)) continue;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_UINT32) {
      return std::nullopt;
    }
    Response response;
    dbus_uint32_t code = 2;
    dbus_message_iter_get_basic(&iter, &code);
    response.code = code;
    // The whole message is kept, because start() reads the results dictionary from it later.
    response.signal = std::move(message);
    return response;
  }
  if (monotonicSeconds() < withinRun(deadline)) return std::nullopt;  // the connection broke
  // Still asking: the dialog is withdrawn, so that it does not stay open for a run that is over.
  unanswered = true;
  // Sent to the path that the portal returned, which is where the request object is, even if it
  // differs from the expected one.
  Message close(dbus_message_new_method_call(portal_.c_str(), other.c_str(), kRequest, "Close"));
  if (close) {
    dbus_message_set_no_reply(close.get(), TRUE);
    bus_->send(close.get());
  }
  return std::nullopt;
}

// One deadline spans all three requests, so time the user spends on one is gone for the next. On a
// failure after CreateSession, session_ may stay set, but started_ is false and keysym() refuses;
// the next start() or the destructor closes it.
Answer RemoteDesktop::start(std::uint32_t version, const std::string& restoreToken, double deadline,
                            std::string& newToken) {
  newToken.clear();
  closeSession();
  bool unanswered = false, refused = false, silent = false;
  const auto results = [](const Response& response) {
    DBusMessageIter iter;
    dbus_message_iter_init(response.signal.get(), &iter);
    // Steps over the response code to the dictionary behind it.
    dbus_message_iter_next(&iter);
    return readResults(&iter);
  };
  const auto method = [&](const char* name) {
    return Message(dbus_message_new_method_call(portal_.c_str(), kPortalPath, kRemoteDesktop, name));
  };
  // Gives the answer to stop with, or nothing when the step succeeded and the next may go on. Code
  // 1 is declined, any other code but 0, such as 2, is failed.
  const auto ended = [&](const std::optional<Response>& response) -> std::optional<Answer> {
    if (!response) return unanswered ? Answer::unanswered : silent ? Answer::noAnswer : Answer::failed;
    if (response->code == 1) return Answer::declined;
    if (response->code != 0) return Answer::failed;
    return std::nullopt;
  };

  // The same token must go into the options and to request(), which works out from it the path to
  // listen on. Each request gets a new one, so that their paths differ.
  std::string token = randomToken();
  Message create = method("CreateSession");
  DBusMessageIter iter;
  if (create) {
    dbus_message_iter_init_append(create.get(), &iter);
    if (!appendOptions(&iter, {{"handle_token", token}, {"session_handle_token", randomToken()}})) create.reset();
  }
  const auto created = request(std::move(create), token, deadline, unanswered, refused, silent);
  if (const auto answer = ended(created)) return *answer;
  session_ = textResult(results(*created), "session_handle");
  // The handle goes into later calls as their path argument, so a missing or malformed one ends
  // the attempt. It is cleared first, or closeSession() would use it as an object path.
  if (!dbus_validate_path(session_.c_str(), nullptr)) {
    session_.clear();
    return Answer::failed;
  }

  token = randomToken();
  Options options{{"handle_token", token}, {"types", kKeyboardDevice}};
  // Version 1 knows neither: the desktop asks on every run.
  if (version >= 2) {
    options.emplace_back("persist_mode", kPersistUntilRevoked);
    if (!restoreToken.empty()) options.emplace_back("restore_token", restoreToken);
  }
  Message select = method("SelectDevices");
  if (select) {
    dbus_message_iter_init_append(select.get(), &iter);
    if (!appendPath(&iter, session_) || !appendOptions(&iter, options)) select.reset();
  }
  const auto selected = request(std::move(select), token, deadline, unanswered, refused, silent);
  // Tested before ended(), which would report the same error as a plain failed.
  if (!selected && refused && !restoreToken.empty()) {
    closeSession();
    return Answer::tokenRefused;
  }
  if (const auto answer = ended(selected)) return *answer;

  token = randomToken();
  Message begin = method("Start");
  if (begin) {
    dbus_message_iter_init_append(begin.get(), &iter);
    const char* parent = "";
    if (!appendPath(&iter, session_) || !dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &parent) ||
        !appendOptions(&iter, {{"handle_token", token}})) {
      begin.reset();
    }
  }
  const auto begun = request(std::move(begin), token, deadline, unanswered, refused, silent);
  if (const auto answer = ended(begun)) return *answer;
  const auto granted = results(*begun);
  // The user may grant other devices than the keyboard asked for.
  if (const auto devices = granted.find("devices"); devices != granted.end()) {
    const auto* mask = std::get_if<std::uint32_t>(&devices->second);
    if (mask == nullptr || (*mask & kKeyboardDevice) == 0) return Answer::declined;
  }
  newToken = textResult(granted, "restore_token");
  // Set last, once the response code and the device mask have both passed, as this is what lets
  // keysym() send.
  started_ = true;
  return Answer::granted;
}

ax::Status RemoteDesktop::keysym(std::uint32_t keysym, bool pressed) {
  if (!started_) return ax::status::actionUnsupported;
  Message notify(dbus_message_new_method_call(portal_.c_str(), kPortalPath, kRemoteDesktop, "NotifyKeyboardKeysym"));
  if (!notify) return ax::status::cannotComplete;
  DBusMessageIter iter;
  dbus_message_iter_init_append(notify.get(), &iter);
  // The method takes a signed number. Keysyms below 2^31 keep their value: 0x01000041 goes out as
  // 16777281.
  const dbus_int32_t sym = static_cast<dbus_int32_t>(keysym);
  const dbus_uint32_t state = pressed ? 1 : 0;
  if (!appendPath(&iter, session_) || !appendOptions(&iter, {}) ||
      !dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &sym) ||
      !dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &state)) {
    return ax::status::cannotComplete;
  }
  Error error;
  // The reply is awaited for each press and each release, so success means that the portal
  // accepted the call.
  if (call(std::move(notify), error)) return ax::status::success;
  // No answer tells nothing of the key; an error is a refusal (a session the desktop ended).
  return isSilence(error.name()) ? ax::status::cannotComplete : ax::status::actionUnsupported;
}

}  // namespace quillow::atspi::portal
