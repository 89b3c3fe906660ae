#pragma once

#include <filesystem>
#include <string>

namespace quillow::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the directory, as text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Creates or replaces a file with `content`.
void writeFile(const std::string& path, const std::string& content);

}  // namespace quillow::testing
