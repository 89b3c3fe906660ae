#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/file_descriptor.h"
#include "platform/sim/wire.h"

namespace quillow::sim {

// The request trace: one JSON line per answered request, appended when the answer is sent,
// for tests and benchmarks that count or inspect what a client asked.
class Trace {
 public:
  // A trace that writes nothing.
  Trace() = default;
  // Opens `path` for appending (created with mode 0600 when missing; a symbolic link is
  // followed); nothing with `error` set when it cannot be opened for writing or is not a
  // regular file. A FIFO, a socket or a device is refused without being opened for writing, so
  // that nothing waits for a reader and no device is touched.
  static std::optional<Trace> open(const std::string& path, std::string& error);

  bool enabled() const { return static_cast<bool>(fd_); }
  // The line for a request and the status of its answer, newline included:
  // {"op":"read"|"write"|"perform","element":N,"name":"...","value":...,"status":N}, with
  // "value" only for a write; a read of several attributes in one message has "names":[...]
  // in place of "name".
  static std::string line(const ax::wire::Request& request, ax::Status status);
  // Appends a line made by `line`, whole or not at all. A line that cannot be written now (a
  // full disk, say) is dropped and counted; the first drop is reported on standard error, and
  // the simulated browser goes on serving.
  void write(const std::string& line);
  // The lines dropped so far.
  std::uint64_t dropped() const { return dropped_; }

 private:
  Trace(FileDescriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  FileDescriptor fd_;
  std::string path_;
  std::uint64_t dropped_ = 0;
};

}  // namespace quillow::sim
