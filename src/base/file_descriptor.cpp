#include "base/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace quillow {

void FileDescriptor::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool FileDescriptor::close() noexcept {
  const int fd = release();
  // Linux frees the descriptor even when close is interrupted: trying again could close another.
  return fd < 0 || ::close(fd) == 0 || errno == EINTR;
}

}  // namespace quillow
