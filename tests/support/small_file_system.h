#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quillow::testing {

// A small file system of its own on a new directory, for filling up: a tmpfs of `bytes` in a
// mount namespace of this process, which the processes it starts inherit. Unmounted when the
// owner goes (before the directory that holds it is removed, which it would otherwise keep
// busy). Linux only, and only for root; elsewhere nothing is mounted and unavailable() says why.
class SmallFileSystem {
 public:
  SmallFileSystem(std::filesystem::path directory, std::size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool mounted() const { return unavailable_.empty(); }
  // Why nothing is mounted; empty when it is.
  const std::string& unavailable() const { return unavailable_; }

 private:
  std::filesystem::path path_;
  std::string unavailable_;
};

}  // namespace quillow::testing
