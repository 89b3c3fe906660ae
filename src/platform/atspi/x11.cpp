#include "platform/atspi/x11.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/clock.h"
#include "base/deadline.h"

namespace quillow::atspi::x11 {
namespace {

// Request codes of the core protocol.
constexpr std::uint8_t kGetWindowAttributes = 3;
constexpr std::uint8_t kConfigureWindow = 12;
constexpr std::uint8_t kQueryTree = 15;
constexpr std::uint8_t kInternAtom = 16;
constexpr std::uint8_t kGetProperty = 20;
constexpr std::uint8_t kSendEvent = 25;
constexpr std::uint8_t kQueryPointer = 38;
constexpr std::uint8_t kSetInputFocus = 42;
constexpr std::uint8_t kGetInputFocus = 43;

constexpr std::size_t kMaxReplyBytes = 1 << 20;  // a title or a window list is far smaller

// How long one request, or the connection, may take.
constexpr double kRequestSeconds = 1.0;

double requestDeadline() { return withinRun(monotonicSeconds() + kRequestSeconds); }

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}
std::uint32_t get16(const std::string& in, std::size_t at) {
  return static_cast<std::uint8_t>(in[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + 1])) << 8;
}
std::uint32_t get32(const std::string& in, std::size_t at) { return get16(in, at) | get16(in, at + 2) << 16; }
void pad4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}
// A request's header: its code, its byte of data, and its length in 4-byte units.
std::string header(std::uint8_t code, std::uint8_t data, std::uint32_t units) {
  std::string out;
  out += static_cast<char>(code);
  out += static_cast<char>(data);
  put16(out, units);
  return out;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool ready(int fd, short events, double deadline) {
  for (;;) {
    const double left = deadline - monotonicSeconds();
    if (!(left > 0)) return false;
    pollfd entry{fd, events, 0};
    const int n = poll(&entry, 1, static_cast<int>(std::ceil(std::min(left, 60.0) * 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool sendAll(int fd, const std::string& bytes, double deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!ready(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool receive(int fd, std::string& into, std::size_t count, double deadline) {
  std::size_t got = 0;
  into.resize(count);
  while (got < count) {
    const ssize_t n = recv(fd, into.data() + got, count - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!ready(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // closed, or broken
    }
  }
  return true;
}

// A local stream socket connected to `path` (a leading '@' for the abstract namespace) by the
// deadline; nothing otherwise.
FileDescriptor connectLocal(const std::string& path, double deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.data(), path.size());
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  if (path.front() == '@') {
    address.sun_path[0] = '\0';
  } else {
    size += 1;
  }
  FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (!ready(fd.get(), POLLOUT, deadline) || getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
      return {};
    }
  }
  return fd;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string cookieFor(std::string_view file, std::string_view host, std::string_view display) {
  constexpr std::uint32_t kFamilyLocal = 256;
  constexpr std::uint32_t kFamilyWild = 65535;
  std::size_t at = 0;
  // Big-endian 16-bit lengths before each field.
  const auto field = [&](std::string_view& out) {
    if (at + 2 > file.size()) return false;
    const std::size_t length = static_cast<std::uint8_t>(file[at]) << 8 | static_cast<std::uint8_t>(file[at + 1]);
    at += 2;
    if (at + length > file.size()) return false;
    out = file.substr(at, length);
    at += length;
    return true;
  };
  while (at + 2 <= file.size()) {
    const std::uint32_t family = static_cast<std::uint8_t>(file[at]) << 8 | static_cast<std::uint8_t>(file[at + 1]);
    at += 2;
    std::string_view address, number, name, data;
    if (!field(address) || !field(number) || !field(name) || !field(data)) return {};
    if (name != "MIT-MAGIC-COOKIE-1") continue;
    if (!number.empty() && number != display) continue;
    if (family == kFamilyWild || (family == kFamilyLocal && address == host)) return std::string(data);
  }
  return {};
}

std::unique_ptr<Display> Display::open() {
  std::string authority = environment("XAUTHORITY");
  if (authority.empty() && !environment("HOME").empty()) authority = environment("HOME") + "/.Xauthority";
  return open(environment("DISPLAY"), authority);
}

std::unique_ptr<Display> Display::open(std::string_view name, const std::string& authority) {
  // Only a server on this machine: ":N", "unix:N", with an optional ".screen".
  if (name.starts_with("unix:")) name.remove_prefix(4);
  if (name.empty() || name.front() != ':') return nullptr;
  std::string_view number = name.substr(1, name.find('.') == std::string_view::npos ? std::string_view::npos
                                                                                    : name.find('.') - 1);
  if (number.empty() || number.size() > 6 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return nullptr;
  }
  const double deadline = requestDeadline();
  const std::string path = "/tmp/.X11-unix/X" + std::string(number);
  // Where the server listens in both namespaces, the abstract one first, as the X libraries do.
  FileDescriptor fd = connectLocal("@" + path, deadline);
  if (!fd) fd = connectLocal(path, deadline);
  if (!fd) return nullptr;

  std::string cookie;
  if (!authority.empty()) {
    std::ifstream in(authority, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    if (file.size() <= kMaxReplyBytes) cookie = cookieFor(file, host, number);
  }
  std::string setup;
  setup += 'l';  // little-endian
  setup += '\0';
  put16(setup, 11);
  put16(setup, 0);
  const std::string method = cookie.empty() ? "" : "MIT-MAGIC-COOKIE-1";
  put16(setup, static_cast<std::uint32_t>(method.size()));
  put16(setup, static_cast<std::uint32_t>(cookie.size()));
  put16(setup, 0);
  setup += method;
  pad4(setup);
  setup += cookie;
  pad4(setup);
  if (!sendAll(fd.get(), setup, deadline)) return nullptr;
  std::string reply;
  if (!receive(fd.get(), reply, 8, deadline) || reply[0] != 1) return nullptr;  // refused, or asks for more
  const std::size_t extra = 4 * static_cast<std::size_t>(get16(reply, 6));
  if (extra > kMaxReplyBytes) return nullptr;
  std::string body;
  if (!receive(fd.get(), body, extra, deadline) || body.size() < 32) return nullptr;
  // The first screen's root window follows the vendor's name and the pixmap formats.
  const std::size_t vendor = get16(body, 16);
  const std::size_t formats = static_cast<std::uint8_t>(body[21]);
  const std::size_t screen = 32 + (vendor + 3) / 4 * 4 + 8 * formats;
  if (screen + 4 > body.size()) return nullptr;
  return std::unique_ptr<Display>(new Display(std::move(fd), get32(body, screen)));
}

std::optional<std::string> Display::request(const std::string& bytes, bool hasReply) {
  if (!socket_) return std::nullopt;
  const double deadline = requestDeadline();
  ++sequence_;
  if (!sendAll(socket_.get(), bytes, deadline)) {
    socket_.reset();
    return std::nullopt;
  }
  if (!hasReply) return std::string();
  for (;;) {
    std::string packet;
    if (!receive(socket_.get(), packet, 32, deadline)) {
      socket_.reset();  // a late reply would answer the next request
      return std::nullopt;
    }
    const auto kind = static_cast<std::uint8_t>(packet[0]);
    const std::uint16_t sequence = static_cast<std::uint16_t>(get16(packet, 2));
    std::size_t extra = 0;
    if (kind == 1 || (kind & 0x7f) == 35) extra = 4 * static_cast<std::size_t>(get32(packet, 4));  // reply, generic event
    if (extra > kMaxReplyBytes) {
      socket_.reset();
      return std::nullopt;
    }
    std::string rest;
    if (extra > 0 && !receive(socket_.get(), rest, extra, deadline)) {
      socket_.reset();
      return std::nullopt;
    }
    if (kind == 0 && sequence == sequence_) return std::nullopt;  // this request's error
    if (kind == 1 && sequence == sequence_) return packet + rest;
    // An event, or what answers an earlier request: not this one's.
  }
}

std::optional<std::uint32_t> Display::atom(std::string_view name) {
  for (const auto& [known, value] : atoms_) {
    if (known == name) return value;
  }
  std::string bytes = header(kInternAtom, 1, static_cast<std::uint32_t>(2 + (name.size() + 3) / 4));
  put16(bytes, static_cast<std::uint32_t>(name.size()));
  put16(bytes, 0);
  bytes += name;
  pad4(bytes);
  const auto reply = request(bytes);
  if (!reply) return std::nullopt;
  const std::uint32_t value = get32(*reply, 8);  // 0 when the server has never heard of it
  if (value != 0) atoms_.emplace_back(name, value);
  return value;
}

std::optional<Window> Display::focus() {
  const auto reply = request(header(kGetInputFocus, 0, 1));
  if (!reply) return std::nullopt;
  const Window window = get32(*reply, 8);
  return window == 1 ? 0 : window;  // PointerRoot: no one window
}

std::optional<Window> Display::parent(Window window) {
  std::string bytes = header(kQueryTree, 0, 2);
  put32(bytes, window);
  const auto reply = request(bytes);
  if (!reply) return std::nullopt;
  return get32(*reply, 12);
}

std::optional<std::vector<Window>> Display::children(Window window) {
  std::string bytes = header(kQueryTree, 0, 2);
  put32(bytes, window);
  const auto reply = request(bytes);
  if (!reply) return std::nullopt;
  const std::size_t count = get16(*reply, 16);
  if (32 + 4 * count > reply->size()) return std::nullopt;
  std::vector<Window> children;
  for (std::size_t i = 0; i < count; ++i) children.push_back(get32(*reply, 32 + 4 * i));
  return children;
}

std::optional<bool> Display::viewable(Window window) {
  std::string bytes = header(kGetWindowAttributes, 0, 2);
  put32(bytes, window);
  const auto reply = request(bytes);
  if (!reply || reply->size() < 44) return std::nullopt;
  return static_cast<std::uint8_t>((*reply)[26]) == 2;
}

std::optional<std::optional<std::string>> Display::property(Window window, std::string_view name) {
  const auto name_ = atom(name);
  if (!name_) return std::nullopt;
  if (*name_ == 0) return std::optional<std::string>();  // no window has it
  std::string bytes = header(kGetProperty, 0, 6);
  put32(bytes, window);
  put32(bytes, *name_);
  put32(bytes, 0);       // any type
  put32(bytes, 0);       // from the start
  put32(bytes, 16384);   // 64 KiB at most
  const auto reply = request(bytes);
  if (!reply) return std::nullopt;
  const auto format = static_cast<std::uint8_t>((*reply)[1]);
  if (get32(*reply, 8) == 0) return std::optional<std::string>();  // type None: not there
  const std::size_t length = get32(*reply, 16) * (format / 8);
  if (32 + length > reply->size()) return std::nullopt;
  return std::optional<std::string>(reply->substr(32, length));
}

std::optional<std::string> Display::title(Window window) {
  for (const std::string_view name : {"_NET_WM_NAME", "WM_NAME"}) {
    const auto value = property(window, name);
    if (!value) return std::nullopt;
    if (*value) return **value;
  }
  return std::string();
}

std::optional<std::uint32_t> Display::processOf(Window window) {
  const auto value = property(window, "_NET_WM_PID");
  if (!value) return std::nullopt;
  if (!*value || (*value)->size() != 4) return 0u;
  return get32(**value, 0);
}

std::optional<std::uint16_t> Display::modifiers() {
  std::string bytes = header(kQueryPointer, 0, 2);
  put32(bytes, root_);
  const auto reply = request(bytes);
  if (!reply) return std::nullopt;
  return static_cast<std::uint16_t>(get16(*reply, 24));
}

bool Display::activate(Window window) {
  // A window manager says it runs on the root; it decides focus and stacking, and is asked.
  const auto manager = property(root_, "_NET_SUPPORTING_WM_CHECK");
  if (!manager) return false;
  if (*manager) {
    const auto active = atom("_NET_ACTIVE_WINDOW");
    if (!active || *active == 0) return false;
    std::string event;
    event += static_cast<char>(33);  // ClientMessage
    event += static_cast<char>(32);  // format
    put16(event, 0);
    put32(event, window);
    put32(event, *active);
    put32(event, 2);  // from a pager: the request of a person
    put32(event, 0);  // now
    put32(event, 0);
    put32(event, 0);
    put32(event, 0);
    std::string send = header(kSendEvent, 0, 11);
    put32(send, root_);
    put32(send, 0x180000);  // substructure redirect and notify: to the window manager
    send += event;
    if (!request(send, false)) return false;
    return static_cast<bool>(this->focus());  // handled once the server answers
  }
  // A window that holds the focus already may not know it (Chromium after another window closed
  // and the focus went to it): the focus leaves and comes back, so that it is told.
  const auto current = focus();
  if (!current) return false;
  if (*current == window) {
    std::string away = header(kSetInputFocus, 2, 3);
    put32(away, 1);  // the pointer's root
    put32(away, 0);
    if (!request(away, false)) return false;
  }
  std::string raise = header(kConfigureWindow, 0, 4);
  put32(raise, window);
  put16(raise, 0x40);  // stack mode
  put16(raise, 0);
  put32(raise, 0);  // Above
  std::string focus = header(kSetInputFocus, 2, 3);  // revert to the parent
  put32(focus, window);
  put32(focus, 0);  // now
  if (!request(raise, false) || !request(focus, false)) return false;
  // A request with a reply after them: the server has handled both once it answers.
  const auto now = this->focus();
  return now && *now == window;
}

std::optional<Display::Focused> Display::focusedProcess() {
  auto window = focus();
  if (!window) return std::nullopt;
  Focused focused;
  // Up from the focus window to the root; a window manager's frame stands between a client's
  // window and the root, so the nearest window that names a process is the client's.
  for (int level = 0; *window != 0 && *window != root_ && level < 16; ++level) {
    const auto process = processOf(*window);
    if (!process) return std::nullopt;
    if (*process != 0) return Focused{*window, *process};
    window = parent(*window);
    if (!window) return std::nullopt;
  }
  return focused;
}

}  // namespace quillow::atspi::x11
