/*
 * Sends typed characters and keys by one of two routes, and works out whether the registry's route
 * can reach a window in this session. The registry route turns a character into UTF-8 and passes
 * it on as a string event, while the portal route looks up a keysym and sends a press and then a
 * release. For the session check, registrySession finds the registry's process and reads its
 * display settings, and keysProblem turns the result into a message for the user, or nothing.
 */
#include "platform/atspi/keyboard.h"

#include <atspi/atspi-constants.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "base/file_descriptor.h"
#include "platform/atspi/interfaces.h"
#include "platform/atspi/keysym.h"
#include "platform/atspi/remote_desktop.h"

namespace quillow::atspi {
namespace {

// The character as UTF-8.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes carry 5 and 6 bits: U+00E9 gives 0xc0 | 0x03 = 0xc3, then 0x80 | 0x29 = 0xa9.
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}

// The environment of a process of this user, as NAME -> value; nothing when it cannot be read.
std::optional<std::map<std::string, std::string>> environmentOf(std::uint32_t pid) {
  FileDescriptor fd(::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    // A failed read drops what was gathered so far, so a caller never works from half an
    // environment.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Bounds the memory spent on another process's data; more than 1 MiB counts as unreadable.
    if (bytes.size() > (1 << 20)) return std::nullopt;
  }
  std::map<std::string, std::string> variables;
  for (std::size_t start = 0; start < bytes.size();) {
    // The last entry may lack its closing NUL: find then gives npos, which min cuts to the size,
    // and the loop ends after that entry.
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    const std::string entry = bytes.substr(start, end - start);
    // Splits at the first '=', so a value may hold more of them: "A=b=c" gives A the value "b=c".
    // An entry without one is skipped.
    if (const std::size_t equals = entry.find('='); equals != std::string::npos) {
      variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    start = end + 1;
  }
  return variables;
}

}  // namespace

ax::Status RegistryKeys::character(char32_t character) {
  // The character travels in the text, so the key value is 0.
  return generateKeyboardEvent(bus_, 0, utf8(character), ATSPI_KEY_STRING);
}

ax::Status RegistryKeys::key(std::uint32_t keysym) {
  return generateKeyboardEvent(bus_, static_cast<std::int32_t>(keysym), "", ATSPI_KEY_SYM);
}

ax::Status PortalKeys::character(char32_t character) {
  const auto keysym = keysymFor(character);
  // Nothing has been sent at this point; types() makes the same lookup, so a text can be checked
  // before its first key.
  if (!keysym) return ax::status::illegalArgument;
  return key(*keysym);
}

ax::Status PortalKeys::key(std::uint32_t keysym) {
  const ax::Status pressed = desktop_.keysym(keysym, true);
  if (pressed == ax::status::actionUnsupported) return pressed;
  // A press that went unanswered may still have gone down: it is released all the same.
  const ax::Status released = desktop_.keysym(keysym, false);
  // The press's failure outranks the release's result, so a successful release cannot hide it.
  return pressed != ax::status::success ? pressed : released;
}

bool PortalKeys::types(char32_t character) const { return keysymFor(character).has_value(); }

std::optional<RegistrySession> registrySession(Bus& bus) {
  std::uint32_t pid = 0;
  if (getConnectionProcessId(bus, ATSPI_DBUS_NAME_REGISTRY, pid) != ax::status::success) return std::nullopt;
  std::map<std::string, std::string> variables;
  if (auto read = environmentOf(pid)) {
    variables = *std::move(read);
  } else {
    // Only the names read below are copied.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "HOME", "WAYLAND_DISPLAY"}) {
      if (const char* value = std::getenv(name)) variables[name] = value;
    }
  }
  RegistrySession session;
  // Indexing a missing name yields an empty string, so unset and empty variables count alike from
  // here on.
  session.display = variables["DISPLAY"];
  session.authority = variables["XAUTHORITY"];
  if (session.authority.empty() && !variables["HOME"].empty()) session.authority = variables["HOME"] + "/.Xauthority";
  session.wayland = !variables["WAYLAND_DISPLAY"].empty();
  return session;
}

std::optional<ax::TrustProblem> keysProblem(const std::optional<RegistrySession>& session) {
  if (!session) {
    return ax::TrustProblem{"noAnswer", "The accessibility registry did not answer; try again when the desktop is less busy."};
  }
  // Tested before the display, because a Wayland session can also set DISPLAY for its X11
  // programs, and that would pass the next test.
  if (session->wayland) {
    return ax::TrustProblem{
        "waylandSession",
        "This is a Wayland desktop session, where the accessibility registry's keys reach no window, so load-url "
        "cannot type; every other command works. Use an X11 session (on the login screen, a session \"on Xorg\") "
        "for load-url."};
  }
  if (session->display.empty()) {
    return ax::TrustProblem{"noDisplay",
                            "The accessibility registry has no X display to send keys to, so load-url cannot type. Start "
                            "the browser and quillow in the desktop session of an X server."};
  }
  return std::nullopt;
}

}  // namespace quillow::atspi
