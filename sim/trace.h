#pragma once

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
  // Opens `path` for appending (created with mode 0600 when missing); nothing with `error` set
  // when it cannot be opened for writing.
  static std::optional<Trace> open(const std::string& path, std::string& error);

  bool enabled() const { return static_cast<bool>(fd_); }
  // The line for a request and the status of its answer, newline included:
  // {"op":"read"|"write"|"perform","element":N,"name":"...","value":...,"status":N}, with
  // "value" only for a write; a read of several attributes in one message has "names":[...]
  // in place of "name".
  static std::string line(const ax::wire::Request& request, ax::Status status);
  // Appends a line made by `line`. A line that cannot be written is lost: the simulated browser
  // goes on serving.
  void write(const std::string& line) const;

 private:
  explicit Trace(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace quillow::sim
