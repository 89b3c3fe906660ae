#pragma once

#include <string_view>

namespace quillow {

// Writes all of `bytes` to the descriptor, unbuffered, going on after partial writes and
// interruptions. A descriptor that cannot be written is given up on silently: there is nowhere
// left to report that.
void writeAll(int fd, std::string_view bytes);

}  // namespace quillow
