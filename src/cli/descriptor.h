#pragma once

#include <string_view>

namespace quillow {

// Writes all of `bytes` to the descriptor, unbuffered, going on after partial writes and
// interruptions. Returns 0, or the errno of the write that failed (the rest is then not
// written).
int writeAll(int fd, std::string_view bytes);

// Makes sure the standard descriptors 0, 1 and 2 are open, so that no file the run opens takes
// one of their numbers: a closed one is held by /dev/null opened read-only, on which a write
// fails with EBADF as it would on the closed descriptor.
void holdStandardDescriptors();

}  // namespace quillow
