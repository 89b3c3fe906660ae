/*
 * Keeps one restore token in a small file between runs: readToken() checks it on the way in,
 * keepToken() replaces it, dropToken() removes it. Each opens the directory through
 * openOwnDirectory() and reaches the file by name relative to that descriptor, so a path changed
 * afterwards does not lead elsewhere. plausibleToken() guards both reading and writing. An empty
 * directory, which tokenDirectory() can return, makes all three do nothing.
 */
#include "platform/atspi/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/atomic_file.h"
#include "base/file_descriptor.h"

namespace quillow::atspi {
namespace {

constexpr std::size_t kMostTokenBytes = 128;

std::string absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

// The directory, opened without following a symbolic link at its end, when it is this user's.
FileDescriptor openOwnDirectory(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  // Asked of the open descriptor, not the path, so the answer holds for the very directory used
  // later.
  if (!fd || fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return FileDescriptor();
  }
  return fd;
}

// Makes the directory and its missing parents, each 0700.
bool makeDirectories(const std::string& path) {
  // The search starts past the leading slash: "/a/b" makes "/a", then "/a/b". Directories already
  // there pass through EEXIST.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string tokenDirectory() {
  if (std::string state = absoluteVariable("XDG_STATE_HOME"); !state.empty()) return state + "/quillow";
  if (std::string home = absoluteVariable("HOME"); !home.empty()) return home + "/.local/state/quillow";
  return {};
}

bool plausibleToken(std::string_view text) {
  if (text.empty() || text.size() > kMostTokenBytes) return false;
  for (const char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> readToken(const std::string& directory) {
  if (directory.empty()) return std::nullopt;
  const FileDescriptor dir = openOwnDirectory(directory);
  if (!dir) return std::nullopt;
  // Non-blocking, so that a FIFO put there cannot hold the run.
  FileDescriptor fd(openat(dir.get(), kTokenFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  // A file that fails here is left in place; only implausible contents get it removed.
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return std::nullopt;
  // Room for 128 characters, the newline and one byte more, so that an overlong file shows: 130
  // bytes read leave at least 129, which plausibleToken() turns down.
  char buffer[kMostTokenBytes + 2];
  const ssize_t n = read(fd.get(), buffer, sizeof buffer);
  std::string token(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!token.empty() && token.back() == '\n') token.pop_back();
  if (!plausibleToken(token)) {
    unlinkat(dir.get(), kTokenFileName, 0);
    return std::nullopt;
  }
  return token;
}

bool keepToken(const std::string& directory, const std::string& token) {
  if (directory.empty() || !plausibleToken(token)) return false;
  if (!makeDirectories(directory)) return false;
  const FileDescriptor dir = openOwnDirectory(directory);
  if (!dir) return false;
  return writeFileAtomically(dir.get(), kTokenFileName, token + "\n", FileMode{0600, true}) == 0;
}

void dropToken(const std::string& directory) {
  if (directory.empty()) return;
  if (const FileDescriptor dir = openOwnDirectory(directory)) unlinkat(dir.get(), kTokenFileName, 0);
}

}  // namespace quillow::atspi
