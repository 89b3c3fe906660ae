/*
 * Plays a peer that speaks the request framing correctly but replies with arbitrary bytes. Both
 * constructors open a listening socket and then start a thread running serve, which accepts
 * connections, cuts the incoming bytes into frames, and sends back what the callback returns for
 * each decoded request. The stop flag and the request counter are atomic because the test's thread
 * and the serving thread share them.
 */
#include "support/hostile_application.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/unix_socket.h"

namespace quillow::testing {

namespace wire = ax::wire;

HostileApplication::HostileApplication(const Registry& registry, Answer answer) : answer_(std::move(answer)) {
  directory_ = registry.open(true);
  if (!directory_) throw std::runtime_error("the test's registry cannot be used");
  // Listening starts before registration, so whoever finds the entry can already connect.
  listening_.reset(listenUnix(directory_->path() + "/hostile.sock"));
  auto registration = ax::registry::Registration::create(*directory_, "org.example.hostile", "hostile.sock");
  if (!registration) throw std::runtime_error("cannot register in " + directory_->path());
  registration_.emplace(*std::move(registration));
  // Started last, because serve uses the members set above.
  thread_ = std::thread([this] { serve(); });
}

HostileApplication::HostileApplication(const std::string& socketPath, Answer answer) : answer_(std::move(answer)) {
  listening_.reset(listenUnix(socketPath));
  thread_ = std::thread([this] { serve(); });
}

HostileApplication::~HostileApplication() {
  // The thread sees the flag after its current round, its poll waiting at most 20 ms. Joining here
  // keeps the members alive until it has finished with them.
  stop_ = true;
  thread_.join();
}

// Serves until stopped. A quillow that hangs up, even in the middle of an answer, is not a
// fault here; any other failing call is.
void HostileApplication::serve() {
  std::vector<FileDescriptor> peers;
  std::vector<wire::FrameReader> readers;
  while (!stop_) {
    std::vector<pollfd> fds{{listening_.get(), POLLIN, 0}};
    // Slot 0 is the listener, so peer i - 1 sits in slot i. Closed peers keep their place in the
    // vector, which also keeps `readers` aligned.
    for (const FileDescriptor& peer : peers) fds.push_back({peer.get(), POLLIN, 0});
    // Wakes up now and then to see whether it is to stop.
    const int ready = poll(fds.data(), fds.size(), 20);
    if (ready < 0 && errno != EINTR) ADD_FAILURE() << "poll: " << std::strerror(errno);
    if (ready <= 0) continue;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      FileDescriptor& peer = peers[i - 1];
      if (fds[i].revents == 0 || !peer) continue;
      char buffer[65536];
      const ssize_t n = recv(peer.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != ECONNRESET) ADD_FAILURE() << "recv: " << std::strerror(errno);
      if (n <= 0) {
        peer.reset();
        continue;
      }
      readers[i - 1].append(buffer, static_cast<std::size_t>(n));
      std::string payload;
      // One recv may bring part of a frame or several frames; the reader keeps the rest for the
      // next round.
      while (readers[i - 1].next(payload) == wire::FrameReader::Next::frame) {
        ++requests_;
        const auto request = wire::decodeRequest(payload);
        if (!request) {
          ADD_FAILURE() << "quillow sent a request that does not decode";
          continue;
        }
        // The callback runs on this thread, so state it shares with the test needs synchronising.
        const std::string bytes = answer_(*request);
        // MSG_NOSIGNAL turns a hung-up peer into EPIPE instead of a SIGPIPE that would end the
        // test process.
        if (send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno != EPIPE && errno != ECONNRESET) {
          ADD_FAILURE() << "send: " << std::strerror(errno);
        }
      }
    }
    if (fds[0].revents != 0) {
      FileDescriptor peer(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer && errno != EINTR && errno != ECONNABORTED) ADD_FAILURE() << "accept: " << std::strerror(errno);
      if (!peer) continue;
      peers.push_back(std::move(peer));
      readers.emplace_back();
    }
  }
}

}  // namespace quillow::testing
