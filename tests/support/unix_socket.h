#pragma once

#include <sys/un.h>

#include <string>

namespace quillow::testing {

// The address of the Unix-domain socket at `path`. Throws std::length_error when the path does
// not fit in one, as under a deep temporary directory.
sockaddr_un unixAddress(const std::string& path);

// A stream socket (close-on-exec, blocking unless `nonBlocking`) connected to `path`; -1 when
// the connection is refused or would have to wait. Throws when no socket can be made or the
// path does not fit.
int connectUnix(const std::string& path, bool nonBlocking = false);

// A stream socket (close-on-exec) bound to `path` and listening. Throws when any step fails.
int listenUnix(const std::string& path);

}  // namespace quillow::testing
