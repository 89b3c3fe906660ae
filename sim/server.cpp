#include "server.h"

#include "ax/search.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <optional>

namespace quillow::sim {
namespace {

struct Peer {
  int fd = -1;
  bool granted = false;
  ax::wire::FrameReader reader;
};

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Server::Server(SimulatedBrowser& browser, const ax::registry::Directory& registry)
    : browser_(browser), registry_(registry) {}

bool Server::listen(const std::string& socketName, std::string& error) {
  const std::string path = registry_.path() + "/" + socketName;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    error = "the socket path " + path + " is too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlinkat(registry_.fd(), socketName.c_str(), 0);  // left by a process that is gone
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// A connection from a process of this user, or nothing for anyone else.
std::optional<Peer> acceptPeer(int listenFd, const ax::registry::Directory& registry) {
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != geteuid()) {
    close(fd);
    return std::nullopt;
  }
  const timeval sendTimeout{2, 0};  // a peer that stops reading is dropped, not waited for
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  const std::string executable = ax::registry::executableOf(credentials.pid);
  const auto granted = ax::registry::accessList(registry);
  return Peer{fd, !executable.empty() && std::find(granted.begin(), granted.end(), executable) != granted.end(), {}};
}

// Reads what the peer sent and answers each complete request; false when the peer is to be
// dropped (gone, too slow to read, or not speaking the protocol).
bool servePeer(Peer& peer, SimulatedBrowser& browser) {
  char buffer[65536];
  const ssize_t n = recv(peer.fd, buffer, sizeof buffer, 0);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
  if (n > 0) peer.reader.append(buffer, static_cast<std::size_t>(n));
  std::string payload;
  for (;;) {
    const auto next = peer.reader.next(payload);
    if (next == ax::wire::FrameReader::Next::needMore) return true;
    const auto request = next == ax::wire::FrameReader::Next::frame ? ax::wire::decodeRequest(payload) : std::nullopt;
    if (!request) return false;
    const ax::wire::Reply reply = peer.granted ? browser.handle(*request)
                                               : ax::wire::Reply{request->number, ax::status::apiDisabled, {}};
    std::string bytes = ax::wire::frame(reply);
    if (bytes.size() - 4 > ax::wire::kMaxMessage) {
      bytes = ax::wire::frame(ax::wire::Reply{request->number, ax::status::failure, {}});
    }
    if (!sendAll(peer.fd, bytes)) return false;
  }
}

// Serves the peer, then stays awake for a moment for its next request: a client asks one
// question after another, and sleeping in between costs a processor wake-up per question.
// A peer that never pauses gets at most a few milliseconds at a time, so that other peers,
// delayed events and termination signals still get their turn.
bool serveWhileBusy(Peer& peer, SimulatedBrowser& browser) {
  constexpr double kSpinSeconds = 0.0002;
  constexpr double kTurnSeconds = 0.005;
  const double turnEnds = ax::monotonicSeconds() + kTurnSeconds;
  for (;;) {
    if (!servePeer(peer, browser)) return false;
    if (ax::monotonicSeconds() >= turnEnds) return true;
    const double spinUntil = ax::monotonicSeconds() + kSpinSeconds;
    char probe;
    ssize_t n = -1;
    do {
      n = recv(peer.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ax::monotonicSeconds() < spinUntil);
    if (n < 0) return true;  // quiet: back to polling
    if (n == 0) return false;
  }
}

}  // namespace

int Server::run() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

  std::list<Peer> peers;
  for (;;) {
    std::vector<pollfd> fds{{signalFd, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const Peer& peer : peers) fds.push_back({peer.fd, POLLIN, 0});
    int timeoutMs = -1;
    if (const auto next = browser_.secondsToNextEvent()) {
      timeoutMs = *next <= 0 ? 0 : static_cast<int>(std::ceil(std::min(*next, 3600.0) * 1000));
    }
    if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return 1;
    browser_.runDueEvents();
    if (fds[0].revents != 0) break;

    std::size_t index = 2;
    for (auto peer = peers.begin(); peer != peers.end(); ++index) {
      if (fds[index].revents == 0 || serveWhileBusy(*peer, browser_)) {
        ++peer;
      } else {
        close(peer->fd);
        peer = peers.erase(peer);
      }
    }
    // Accepted after the peers' turn: a new peer has no entry in `fds` yet.
    if (fds[1].revents & POLLIN) {
      if (auto peer = acceptPeer(listenFd_, registry_)) peers.push_back(std::move(*peer));
    }
  }
  for (const Peer& peer : peers) close(peer.fd);
  close(listenFd_);
  close(signalFd);
  return 0;
}

}  // namespace quillow::sim
