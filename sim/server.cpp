#include "sim/server.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "base/clock.h"

namespace quillow::sim {
namespace {

// A peer that never pauses gets at most this long at a time, so that other peers, held-back
// answers, delayed events and termination signals get their turn.
constexpr double kTurnSeconds = 0.005;
// After answering, the server stays awake this long for the peer's next request: a client asks
// one question after another, and sleeping in between costs a processor wake-up per question.
constexpr double kSpinSeconds = 0.0002;
// While peers are being served, pending termination signals are looked for this often.
constexpr double kSignalCheckSeconds = 0.02;
// Out of descriptors, the server stops accepting for this long instead of spinning.
constexpr double kAcceptBackoffSeconds = 0.1;
// Answers of one batch: beyond this, the peer's further requests wait for the next batch, so
// that answers held for the state file to be written stay few.
constexpr std::size_t kBatchBytes = 64 * 1024;
// Connections accepted at most in one round, so that a flood of them does not hold up the loop.
constexpr int kAcceptsPerRound = 16;
// Without room for a new connection, a peer idle this long gives up its place. A client pauses
// far less between two requests.
constexpr double kEvictableIdleSeconds = 0.25;
// Descriptors kept free of peers: the server's own and those it opens for a moment.
constexpr rlim_t kReservedDescriptors = 32;

constexpr double kNever = std::numeric_limits<double>::infinity();

enum class Trust { unchecked, granted, refused };

struct Peer {
  FileDescriptor socket;
  FileDescriptor process;  // a pidfd of the process that connected
  pid_t pid = 0;
  std::string executable;  // that process's executable when it connected
  bool listed = false;     // whether that executable was on the access list then
  Trust trust = Trust::unchecked;
  bool closing = false;  // refused: closed once its refusal is sent, reading nothing more
  ax::wire::FrameReader reader;
  bool backlog = false;  // its turn ended with requests received and not yet answered
  std::string out;  // answers being sent
  std::size_t outOffset = 0;
  std::size_t heldBytes = 0;  // answers held back by a delay
  std::size_t heldCount = 0;
  double lastActivity = 0;
  double partialSince = -1;  // when the half-received request began, or -1

  std::size_t queued() const { return out.size() - outOffset + heldBytes; }
};

struct HeldAnswer {
  std::uint64_t peer;
  std::string bytes;
  std::string traceLine;  // empty without a trace
};

bool isOutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool processRuns(int pidfd) {
  pollfd exited{pidfd, POLLIN, 0};
  return poll(&exited, 1, 0) == 0;  // a pidfd turns readable when its process ends
}

bool signalPending(int signalFd) {
  pollfd pending{signalFd, POLLIN, 0};
  return poll(&pending, 1, 0) > 0;
}

timespec durationOf(double seconds) {
  seconds = std::clamp(seconds, 0.0, 3600.0);
  const double whole = std::floor(seconds);
  return timespec{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
}

// The event loop: peers, the answers held back for them, and accepting new ones.
class Loop {
 public:
  Loop(SimulatedBrowser& browser, const ax::registry::Directory& registry, Trace& trace, int listenFd)
      : browser_(browser), registry_(registry), trace_(trace), listenFd_(listenFd) {}

  int run();

 private:
  using Peers = std::map<std::uint64_t, Peer>;

  void accept(double now);
  std::size_t peerRoom() const;
  bool evictIdlest(double now);
  // Each of these returns false when the peer is to be dropped.
  bool serveWhileBusy(std::uint64_t id, Peer& peer);
  bool receive(Peer& peer, bool& quiet);
  bool checkSender(Peer& peer, pid_t sender);
  bool answerRequests(std::uint64_t id, Peer& peer, double turnEnds);
  bool answer(std::uint64_t id, Peer& peer, const ax::wire::Request& request, std::vector<std::string>& traced);
  bool deliver(Peer& peer, const std::string& bytes, const std::string& traceLine);
  bool flush(Peer& peer);
  void drop(Peers::iterator peer);
  void sendHeldAnswers();
  void dropExpired(double now);
  double nextWake(double now) const;

  SimulatedBrowser& browser_;
  const ax::registry::Directory& registry_;
  Trace& trace_;
  int listenFd_;
  Peers peers_;
  std::uint64_t nextPeer_ = 1;
  std::multimap<double, HeldAnswer> held_;  // due time -> answer
  double acceptAgainAt_ = 0;
};

int Loop::run() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const FileDescriptor signalFd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signalFd) return 1;

  std::vector<pollfd> fds;
  std::vector<std::uint64_t> polled;  // the peer of each entry after the first two
  for (;;) {
    const double now = monotonicSeconds();
    sendHeldAnswers();
    browser_.runDueEvents();
    browser_.saveIfChanged();

    const bool accepting = now >= acceptAgainAt_;
    fds.assign({{signalFd.get(), POLLIN, 0}, {accepting ? listenFd_ : -1, POLLIN, 0}});
    polled.clear();
    for (const auto& [id, peer] : peers_) {
      const short events = static_cast<short>((peer.closing ? 0 : POLLIN) | (peer.out.size() > peer.outOffset ? POLLOUT : 0));
      fds.push_back({peer.socket.get(), events, 0});
      polled.push_back(id);
    }
    const bool backlog = std::any_of(peers_.begin(), peers_.end(), [](const auto& p) { return p.second.backlog; });
    const double wake = backlog ? now : nextWake(now);
    const timespec timeout = durationOf(wake - monotonicSeconds());
    if (ppoll(fds.data(), fds.size(), wake == kNever ? nullptr : &timeout, nullptr) < 0 && errno != EINTR) return 1;
    if (fds[0].revents != 0) return 0;

    const double roundStarted = monotonicSeconds();
    double signalsChecked = roundStarted;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      const short events = fds[i + 2].revents;
      const auto peer = peers_.find(polled[i]);
      if (peer == peers_.end() || (events == 0 && !peer->second.backlog)) continue;
      const bool keep = ((events & POLLOUT) == 0 || flush(peer->second)) &&
                        (((events & ~POLLOUT) == 0 && !peer->second.backlog) || serveWhileBusy(peer->first, peer->second));
      if (!keep) drop(peer);
      const double time = monotonicSeconds();
      if (time - signalsChecked > kSignalCheckSeconds) {
        if (signalPending(signalFd.get())) return 0;
        signalsChecked = time;
      }
    }
    if (fds[1].revents != 0) accept(monotonicSeconds());
    // After the peers were served: one whose request waited unread (while this process was
    // stopped, say) is not idle.
    dropExpired(monotonicSeconds());
  }
}

double Loop::nextWake(double now) const {
  double wake = kNever;
  if (const auto next = browser_.secondsToNextEvent()) wake = now + *next;
  if (!held_.empty()) wake = std::min(wake, held_.begin()->first);
  if (acceptAgainAt_ > now) wake = std::min(wake, acceptAgainAt_);
  for (const auto& [id, peer] : peers_) {
    if (peer.partialSince >= 0) wake = std::min(wake, peer.partialSince + kPartialRequestSeconds);
    if (peer.heldCount == 0) wake = std::min(wake, peer.lastActivity + kIdleSeconds);
  }
  return wake;
}

void Loop::accept(double now) {
  for (int round = 0; round < kAcceptsPerRound; ++round) {
    if (peers_.size() >= peerRoom() && !evictIdlest(now)) {
      acceptAgainAt_ = now + kAcceptBackoffSeconds;
      return;
    }
    FileDescriptor socket(accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket) {
      if (isOutOfDescriptors(errno)) {
        if (evictIdlest(now)) continue;
        acceptAgainAt_ = now + kAcceptBackoffSeconds;
        return;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        credentials.uid != geteuid() || credentials.pid <= 0) {
      continue;  // another user's, or a process this one cannot see: hung up on
    }
    // Through syscall(): this C library's declaration of pidfd_open lacks C linkage in C++.
    const auto openProcess = [&] { return FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, credentials.pid, 0U))); };
    FileDescriptor process = openProcess();
    if (!process && isOutOfDescriptors(errno) && evictIdlest(now)) process = openProcess();
    if (!process) continue;  // gone already, or no descriptor to be had
    Peer peer;
    peer.socket = std::move(socket);
    peer.pid = credentials.pid;
    peer.executable = ax::registry::executableOf(credentials.pid);
    if (processRuns(process.get()) && !peer.executable.empty()) {
      const auto granted = ax::registry::accessList(registry_);
      peer.listed = std::find(granted.begin(), granted.end(), peer.executable) != granted.end();
    }
    peer.process = std::move(process);
    peer.lastActivity = now;
    peers_.emplace(nextPeer_++, std::move(peer));
  }
}

// The number of peers there is room for: kMaxPeers, fewer when the limit on open descriptors
// leaves less (each peer holds two, and writing the state or reading the access list needs a
// few more for a moment).
std::size_t Loop::peerRoom() const {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxPeers;
  const rlim_t spare = limit.rlim_cur > kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors : 0;
  return std::clamp<std::size_t>(static_cast<std::size_t>(spare / 2), 1, kMaxPeers);
}

// Without room for a new connection, a peer that was refused makes room, whatever it is doing:
// it is owed nothing more. Without one, the peer idle the longest does, if it has been idle for
// a while: one that waits for nothing and has sent nothing it could be waiting on.
bool Loop::evictIdlest(double now) {
  auto refused = peers_.end();
  auto idlest = peers_.end();
  for (auto peer = peers_.begin(); peer != peers_.end(); ++peer) {
    const Peer& p = peer->second;
    if (p.trust == Trust::refused) {
      if (refused == peers_.end() || p.lastActivity < refused->second.lastActivity) refused = peer;
      continue;
    }
    if (p.heldCount > 0 || p.out.size() > p.outOffset || p.reader.pending() > 0) continue;
    if (idlest == peers_.end() || p.lastActivity < idlest->second.lastActivity) idlest = peer;
  }
  if (refused != peers_.end()) {
    drop(refused);
    return true;
  }
  if (idlest == peers_.end() || now - idlest->second.lastActivity < kEvictableIdleSeconds) return false;
  drop(idlest);
  return true;
}

// Reads and answers what the peer sends for one turn, staying awake for a moment after each
// answer for its next request. Requests left over from its last turn come first.
bool Loop::serveWhileBusy(std::uint64_t id, Peer& peer) {
  const double turnEnds = monotonicSeconds() + kTurnSeconds;
  double awakeUntil = 0;  // nothing answered yet: a quiet first read goes back to polling
  if (peer.backlog && !answerRequests(id, peer, turnEnds)) return false;
  for (;;) {
    // Its turn is over with requests still waiting: nothing more is read from it until they are
    // answered, so what it sends waits in the socket.
    if (peer.backlog) return true;
    bool quiet = false;
    if (!receive(peer, quiet)) return false;
    const double now = monotonicSeconds();
    if (quiet) {
      if (now >= awakeUntil) return true;
      // A client sharing this processor gets it to send its next request.
      sched_yield();
      continue;
    }
    if (!answerRequests(id, peer, turnEnds)) return false;
    if (now >= turnEnds) return true;
    // A peer waiting for an answer of ours asks nothing meanwhile.
    if (peer.heldCount > 0 || peer.out.size() > peer.outOffset) return true;
    awakeUntil = monotonicSeconds() + kSpinSeconds;
  }
}

// Reads what has arrived, with the process id of its sender; `quiet` when nothing had.
bool Loop::receive(Peer& peer, bool& quiet) {
  char buffer[65536];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))];
  iovec data{buffer, sizeof buffer};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(peer.socket.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    quiet = true;
    return true;
  }
  if (n <= 0) return false;
  pid_t sender = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET) continue;
    if (header->cmsg_type == SCM_CREDENTIALS) {
      ucred credentials;
      std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      sender = credentials.pid;
    } else if (header->cmsg_type == SCM_RIGHTS) {
      // Descriptors are not part of the protocol: closed unused.
      const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
        const FileDescriptor unused(fd);
      }
    }
  }
  peer.lastActivity = monotonicSeconds();
  peer.reader.append(buffer, static_cast<std::size_t>(n));
  return checkSender(peer, sender);
}

// Bytes from any process but the one that connected (one that inherited the connection, say)
// are never answered as granted: the access list was checked for that process only. The first
// bytes also settle whether it is still the process it was, running the executable it ran.
bool Loop::checkSender(Peer& peer, pid_t sender) {
  if (sender != peer.pid) {
    peer.trust = Trust::refused;
  } else if (peer.trust == Trust::unchecked) {
    const bool same = peer.listed && processRuns(peer.process.get()) &&
                      ax::registry::executableOf(peer.pid) == peer.executable &&
                      processRuns(peer.process.get());  // the executable read was that process's
    peer.trust = same ? Trust::granted : Trust::refused;
  }
  return true;
}

// Answers a batch of the complete requests received: until the turn ends at `turnEnds` or
// kBatchBytes of answers wait to be sent (at least one is answered); the rest wait for the
// peer's next turn. The batch's answers go out together, after the state file was written once
// for all of them: a client that has its answer finds the change on disk, and in the trace.
bool Loop::answerRequests(std::uint64_t id, Peer& peer, double turnEnds) {
  std::string payload;
  bool completed = false;
  bool keep = true;
  std::vector<std::string> traced;
  peer.backlog = false;
  while (keep && !peer.closing) {
    if (completed && (monotonicSeconds() >= turnEnds || peer.out.size() - peer.outOffset >= kBatchBytes)) {
      peer.backlog = true;
      break;
    }
    const std::size_t limit = peer.trust == Trust::granted ? ax::wire::kMaxMessage : kMaxUncheckedMessage;
    const auto next = peer.reader.next(payload, limit);
    if (next == ax::wire::FrameReader::Next::needMore) break;
    const auto request =
        next == ax::wire::FrameReader::Next::frame ? ax::wire::decodeRequest(payload) : std::nullopt;
    keep = request && answer(id, peer, *request, traced);
    completed = true;
  }
  browser_.saveIfChanged();
  // Requests that reached the browser had their effect, even when their peer is dropped now.
  for (const std::string& line : traced) trace_.write(line);
  if (!keep) return false;
  if (peer.reader.pending() == 0) {
    peer.partialSince = -1;
  } else if (completed || peer.partialSince < 0) {
    peer.partialSince = monotonicSeconds();
  }
  return flush(peer);
}

// Queues the answer to one request, or holds it back for its delay; its trace line goes to
// `traced` when it is queued. False when the peer is to be dropped.
bool Loop::answer(std::uint64_t id, Peer& peer, const ax::wire::Request& request, std::vector<std::string>& traced) {
  if (peer.trust != Trust::granted) {
    // A peer that is not granted is told so once, then closed: it holds no place that a granted
    // client needs, however often it asks.
    const ax::wire::Reply refusal{request.number, ax::status::apiDisabled, {}};
    peer.closing = true;
    peer.out += ax::wire::encodeReply(refusal);
    if (trace_.enabled()) traced.push_back(Trace::line(request, refusal.status));
    return true;
  }
  SimulatedBrowser::Answer answer = browser_.handle(request);
  std::string bytes = ax::wire::encodeReply(answer.reply);
  const std::size_t limit = request.operation == ax::wire::Operation::copyMultipleAttributes
                                ? ax::wire::kMaxMultipleAnswer
                                : ax::wire::kMaxMessage;
  if (bytes.size() - 4 > limit) {
    answer.reply = {request.number, ax::status::failure, {}};
    bytes = ax::wire::encodeReply(answer.reply);
  }
  if (peer.queued() > 0 && peer.queued() + bytes.size() > kMaxQueuedBytes) return false;  // over its cap
  std::string traceLine = trace_.enabled() ? Trace::line(request, answer.reply.status) : std::string();
  if (answer.delay.count() <= 0) {
    peer.out += bytes;
    if (!traceLine.empty()) traced.push_back(std::move(traceLine));
    return true;
  }
  peer.heldBytes += bytes.size();
  ++peer.heldCount;
  const double due = monotonicSeconds() + std::chrono::duration<double>(answer.delay).count();
  held_.emplace(due, HeldAnswer{id, std::move(bytes), std::move(traceLine)});
  return true;
}

bool Loop::deliver(Peer& peer, const std::string& bytes, const std::string& traceLine) {
  if (!traceLine.empty()) trace_.write(traceLine);
  peer.out += bytes;
  return flush(peer);
}

// Sends what the socket takes without waiting. False when the peer is to be dropped: the
// socket failed, or a refused peer's refusal is all sent.
bool Loop::flush(Peer& peer) {
  while (peer.outOffset < peer.out.size()) {
    const ssize_t n = send(peer.socket.get(), peer.out.data() + peer.outOffset, peer.out.size() - peer.outOffset,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      peer.outOffset += static_cast<std::size_t>(n);
      peer.lastActivity = monotonicSeconds();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  if (peer.outOffset == peer.out.size()) {
    peer.out.clear();
    peer.outOffset = 0;
    if (peer.closing) return false;  // its refusal is sent
  } else if (peer.outOffset > 65536 && peer.outOffset * 2 > peer.out.size()) {
    peer.out.erase(0, peer.outOffset);
    peer.outOffset = 0;
  }
  return true;
}

void Loop::drop(Peers::iterator peer) {
  if (peer->second.heldCount > 0) {
    // Those requests reached the browser and had their effect: the trace keeps them.
    for (const auto& [due, answer] : held_) {
      if (answer.peer == peer->first && !answer.traceLine.empty()) trace_.write(answer.traceLine);
    }
    std::erase_if(held_, [id = peer->first](const auto& entry) { return entry.second.peer == id; });
  }
  peers_.erase(peer);
}

// Sends the held-back answers that are due, for one turn at most.
void Loop::sendHeldAnswers() {
  const double started = monotonicSeconds();
  for (int sent = 1; !held_.empty() && held_.begin()->first <= started; ++sent) {
    auto node = held_.extract(held_.begin());
    HeldAnswer& answer = node.mapped();
    const auto peer = peers_.find(answer.peer);
    if (peer == peers_.end()) continue;
    peer->second.heldBytes -= answer.bytes.size();
    --peer->second.heldCount;
    if (!deliver(peer->second, answer.bytes, answer.traceLine)) drop(peer);
    if (sent % 64 == 0 && monotonicSeconds() - started > kTurnSeconds) return;
  }
}

void Loop::dropExpired(double now) {
  for (auto peer = peers_.begin(); peer != peers_.end();) {
    const Peer& p = peer->second;
    const bool stalled = p.partialSince >= 0 && now - p.partialSince >= kPartialRequestSeconds;
    const bool idle = p.heldCount == 0 && now - p.lastActivity >= kIdleSeconds;
    const auto next = std::next(peer);
    if (stalled || idle) drop(peer);
    peer = next;
  }
}

}  // namespace

Server::Server(SimulatedBrowser& browser, const ax::registry::Directory& registry, Trace& trace)
    : browser_(browser), registry_(registry), trace_(trace) {}

bool Server::listen(const std::string& socketName, std::string& error) {
  const std::string path = registry_.path() + "/" + socketName;
  // Bound through the registry's descriptor: in the directory that was checked, whatever
  // happens to its path meanwhile.
  const std::string bound = registry_.pathTo(socketName);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (bound.size() >= sizeof address.sun_path) {
    error = "the socket path " + bound + " is too long";
    return false;
  }
  std::memcpy(address.sun_path, bound.c_str(), bound.size() + 1);
  listening_ = FileDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  unlinkat(registry_.fd(), socketName.c_str(), 0);  // left by a process that is gone
  // Every byte received then carries its sender's process id, from the first one on: the
  // accepted sockets inherit the option, and bytes sent before the accept carry it too.
  const int passCredentials = 1;
  if (!listening_ || setsockopt(listening_.get(), SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) != 0 ||
      bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening_.get(), 64) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int Server::run() { return Loop(browser_, registry_, trace_, listening_.get()).run(); }

}  // namespace quillow::sim
