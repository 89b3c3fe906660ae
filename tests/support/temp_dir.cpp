/*
 * Gives tests a uniquely named scratch directory that goes with its owner, and helpers that read
 * and write whole files.
 */
#include "support/temp_dir.h"

#include <stdlib.h>  // mkdtemp on Linux
#include <unistd.h>  // mkdtemp on macOS

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quillow::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillow-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so afterwards pattern holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << content;
  // Flushing here brings out a failed write, such as on a full disk, which the stream's destructor
  // would swallow.
  if (!stream.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace quillow::testing
