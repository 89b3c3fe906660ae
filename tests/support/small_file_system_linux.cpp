/*
 * Mounts a size-limited tmpfs for tests that need a full disk, recording a reason in unavailable_
 * when root, the namespace or the mount is not to be had, so that mounted() decides whether the
 * destructor unmounts.
 */
#include "support/small_file_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quillow::testing {

SmallFileSystem::SmallFileSystem(std::filesystem::path directory, std::size_t bytes)
    : path_(std::move(directory)) {
  if (geteuid() != 0) {
    unavailable_ = "needs root to mount a small file system";
    return;
  }
  // Private mounts, so nothing mounted here shows outside this process.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    unavailable_ = std::string("cannot make a mount namespace here: ") + std::strerror(errno);
    return;
  }
  std::filesystem::create_directory(path_);
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    unavailable_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH takes the mount out of the tree at once even if files on it are still open, where a
  // plain unmount would fail as busy.
  if (mounted()) umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace quillow::testing
