#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/file_descriptor.h"
#include "base/write_all.h"

namespace quillow {
namespace {

// A new file in the directory, with a name no other file has; its name goes to `temporary`.
// Nothing held, with errno set, when none can be made.
FileDescriptor createTemporary(int directoryFd, const std::string& name, FileMode mode, std::string& temporary) {
  // Short enough for any file system, and recognisable should one be left behind.
  const std::string stem = "." + name.substr(0, 200) + ".";
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    temporary = stem + std::to_string(getpid()) + "-" + std::to_string(clock % 1000000007 + ++counter) + ".tmp";
    // Exact permissions are set once the file is there; until then only this user may open it.
    FileDescriptor fd(openat(directoryFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode.exact ? 0600 : mode.bits));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return FileDescriptor();
}

}  // namespace

int writeFileAtomically(int directoryFd, const std::string& name, std::string_view bytes, FileMode mode) {
  std::string temporary;
  FileDescriptor fd = createTemporary(directoryFd, name, mode, temporary);
  if (!fd) return errno;
  int error = 0;
  if (mode.exact && fchmod(fd.get(), mode.bits & 07777) != 0) error = errno;
  if (error == 0) error = writeAll(fd.get(), bytes);
  // On disk before it takes the old file's place, so that no crash leaves an empty file there.
  if (error == 0 && fsync(fd.get()) != 0) error = errno;
  if (error == 0 && !fd.close()) error = errno;
  if (error == 0 && renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) != 0) error = errno;
  if (error != 0) unlinkat(directoryFd, temporary.c_str(), 0);
  return error;
}

}  // namespace quillow
