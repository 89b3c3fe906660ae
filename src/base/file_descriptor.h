#pragma once

#include <utility>

namespace quillow {

// An open file descriptor, owned: closed when the object goes, unless released first.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes ownership of `fd`; a negative value holds nothing.
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  // The descriptor, or -1 when none is held.
  int get() const noexcept { return fd_; }
  // True while a descriptor is held.
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it: the caller owns what is returned.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds `fd` from now on.
  void reset(int fd = -1) noexcept;
  // Closes the descriptor now and tells whether that went well (errno says why not): some file
  // systems report a failed write only here. Nothing is held afterwards, either way; with
  // nothing held it is true.
  bool close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace quillow
