#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/file_descriptor.h"
#include "platform/sim/wire.h"

namespace quillow::ax {

// A connection to one simulated application: requests go out one at a time and each waits for
// its own reply until the messaging timeout passes. A late reply is recognised by its number
// and dropped.
class Connection {
 public:
  // The platform's reported default timeout, in seconds.
  static constexpr double kDefaultTimeout = 6.0;

  // Connects to the socket at `path`; a connection that failed answers every request with
  // cannotComplete. Connecting waits at most `timeout` seconds (later, see setTimeout).
  explicit Connection(const std::string& path, double timeout = kDefaultTimeout);
  // As above, but keeps the connection only when the server is the process `serverPid` of this
  // user, by the credentials the kernel took when that process began to listen; this is checked
  // before any request goes out.
  Connection(const std::string& path, std::int32_t serverPid, double timeout = kDefaultTimeout);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `request` (its number is assigned here) and waits for its reply. A reply that does
  // not come in time, a lost connection and a malformed reply give cannotComplete.
  wire::Reply send(wire::Request request);

  // How long `send` waits, in seconds; must be positive.
  Status setTimeout(float seconds);

  // False once the connection failed or was lost.
  bool connected() const { return static_cast<bool>(fd_); }

 private:
  enum class Received { bytes, nothing, closed };

  // Sends all of `bytes`. Not writeAll: send's MSG_NOSIGNAL keeps a server that hung up from
  // raising SIGPIPE in a process that does not ignore it (a test, a benchmark).
  bool sendAll(const std::string& bytes);
  // Reads what has arrived into the frame reader.
  Received receive(int flags);
  // Bounds how long a blocked connect or send waits, by the timeout.
  void limitBlocking();

  static constexpr double kSpinSeconds = 0.0002;

  FileDescriptor fd_;
  std::uint32_t nextNumber_ = 1;
  double timeout_;
  wire::FrameReader reader_;
};

}  // namespace quillow::ax
