/*
 * Lets a test speak raw bytes over a Unix socket: the constructor connects, send pushes the bytes
 * as they are, and hungUpWithin drains replies until the far end closes or time runs out.
 */
#include "support/raw_peer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/sim_process.h"
#include "support/unix_socket.h"

namespace quillow::testing {

RawPeer::RawPeer(const std::string& path, bool blocking) : fd_(connectUnix(path, !blocking)) {
  if (blocking && !fd_) throw std::runtime_error("cannot connect to " + path);
}

bool RawPeer::send(std::string_view bytes) const {
  // MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that
  // would end the test.
  return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RawPeer::hungUpWithin(double seconds) const {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const double left = seconds - secondsSince(start);
    if (left <= 0) return false;
    pollfd readable{fd_.get(), POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buffer[65536];
    const ssize_t n = recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero bytes is an orderly close, and errors such as ECONNRESET count as one too.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

}  // namespace quillow::testing
