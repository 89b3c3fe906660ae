#pragma once

#include <string>
#include <string_view>

#include "base/file_descriptor.h"

namespace quillow::testing {

// A connection to a simulated browser's socket that sends whatever the test makes it send.
class RawPeer {
 public:
  // Connects to `path`; a blocking peer must get through (or it throws), one that does not
  // block may find no room.
  explicit RawPeer(const std::string& path, bool blocking = true);

  int fd() const { return fd_.get(); }
  bool connected() const { return static_cast<bool>(fd_); }
  // Sends all of `bytes` in one call; false when it did not.
  bool send(std::string_view bytes) const;
  // True when the browser hangs up within `seconds`; what it sent before is read and dropped.
  bool hungUpWithin(double seconds) const;

 private:
  FileDescriptor fd_;
};

}  // namespace quillow::testing
