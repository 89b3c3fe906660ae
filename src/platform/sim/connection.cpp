#include "platform/sim/connection.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/clock.h"
#include "base/deadline.h"

namespace quillow::ax {
namespace {

wire::Reply failed(std::uint32_t number) { return {number, status::cannotComplete, {}}; }

}  // namespace

Connection::Connection(const std::string& path, double timeout) : timeout_(timeout > 0 ? timeout : kDefaultTimeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd_) return;
  // A server that never accepts, its backlog full, would otherwise hold connect forever.
  limitBlocking();
  if (connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd_.reset();
}

Connection::Connection(const std::string& path, std::int32_t serverPid, double timeout) : Connection(path, timeout) {
  if (!fd_) return;
  ucred server{};
  socklen_t length = sizeof server;
  if (getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 || length != sizeof server ||
      server.uid != geteuid() || server.pid != serverPid) {
    fd_.reset();
  }
}

void Connection::limitBlocking() {
  if (!fd_) return;
  const double seconds = std::min(timeout_, 86400.0);  // beyond a day is no limit in practice
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(seconds);
  limit.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(limit.tv_sec)) * 1e6);
  if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1;  // zero would mean no limit
  setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Status Connection::setTimeout(float seconds) {
  if (!(seconds > 0)) return status::illegalArgument;
  timeout_ = seconds;
  limitBlocking();
  return status::success;
}

bool Connection::sendAll(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

wire::Reply Connection::send(wire::Request request) {
  request.number = nextNumber_++;
  if (!fd_) return failed(request.number);
  const std::string bytes = wire::encodeRequest(request);
  if (bytes.size() - 4 > wire::kMaxMessage) return {request.number, status::illegalArgument, {}};
  // A request never outlives the run: past its deadline it is not even sent.
  const double deadline = withinRun(monotonicSeconds() + timeout_);
  if (!(monotonicSeconds() < deadline)) return failed(request.number);
  if (!sendAll(bytes)) {
    fd_.reset();
    return failed(request.number);
  }
  std::string payload;
  bool spun = false;
  for (;;) {
    switch (reader_.next(payload)) {
      case wire::FrameReader::Next::frame: {
        auto reply = wire::decodeReply(payload);
        if (!reply) return failed(request.number);
        if (reply->number == request.number) return *std::move(reply);
        continue;  // the late answer to an earlier request
      }
      case wire::FrameReader::Next::tooLarge:
        fd_.reset();
        return failed(request.number);
      case wire::FrameReader::Next::needMore:
        break;
    }
    const double remaining = deadline - monotonicSeconds();
    if (!(remaining > 0)) return failed(request.number);
    Received received = Received::nothing;
    if (!spun) {
      // An answer usually comes within microseconds. Waiting for it awake for a moment spares
      // the wake-up of a sleeping processor, which on an idle machine costs more than the answer.
      spun = true;
      const double spinUntil = std::min(deadline, monotonicSeconds() + kSpinSeconds);
      do {
        received = receive(MSG_DONTWAIT);
        // On a processor of its own the application answers meanwhile; on this one, it can.
        if (received == Received::nothing) sched_yield();
      } while (received == Received::nothing && monotonicSeconds() < spinUntil);
    }
    if (received == Received::nothing) {
      pollfd readable{fd_.get(), POLLIN, 0};
      const int waitMs = static_cast<int>(std::ceil(std::min(remaining, 3600.0) * 1000.0));
      const int ready = poll(&readable, 1, waitMs);
      if (ready <= 0) continue;  // interrupted, or the deadline check above ends the wait
      received = receive(0);
    }
    if (received == Received::closed) {
      fd_.reset();
      return failed(request.number);
    }
  }
}

Connection::Received Connection::receive(int flags) {
  char buffer[65536];
  const ssize_t n = recv(fd_.get(), buffer, sizeof buffer, flags);
  if (n > 0) {
    reader_.append(buffer, static_cast<std::size_t>(n));
    return Received::bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Received::nothing;
  return Received::closed;
}

}  // namespace quillow::ax
