#pragma once

#include <string_view>

namespace quillow {

// Writes all of `bytes` to the descriptor, unbuffered, going on after partial writes and
// interruptions. Returns 0, or the errno of the write that failed (the rest is then not
// written). For descriptors that block: on one that does not, EAGAIN ends it as a failure.
int writeAll(int fd, std::string_view bytes);

}  // namespace quillow
