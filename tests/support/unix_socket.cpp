/*
 * Builds Unix-domain stream sockets for tests, one kind connecting and one listening; both take
 * their address from unixAddress before a socket exists, so a path that is too long throws with no
 * descriptor to close.
 */
#include "support/unix_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace quillow::testing {

sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, a path of 107 characters
  // passes and one of 108 throws.
  if (path.size() >= sizeof address.sun_path) {
    throw std::length_error("the socket path " + path + " is longer than a socket address takes");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int connectUnix(const std::string& path, bool nonBlocking) {
  const sockaddr_un address = unixAddress(path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int listenUnix(const std::string& path) {
  const sockaddr_un address = unixAddress(path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    // close may change errno, so the cause is kept first.
    const int error = errno;
    close(fd);
    throw std::system_error(error, std::generic_category(), "listening on " + path);
  }
  return fd;
}

}  // namespace quillow::testing
