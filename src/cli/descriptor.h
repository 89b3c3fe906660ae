#pragma once

namespace quillow {

// Makes sure the standard descriptors 0, 1 and 2 are open, so that no file the run opens takes
// one of their numbers: a closed one is held by /dev/null opened read-only, on which a write
// fails with EBADF as it would on the closed descriptor.
void holdStandardDescriptors();

}  // namespace quillow
