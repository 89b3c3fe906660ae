/*
 * Keeps application registrations and the list of trusted executables as small files, reached
 * relative to one open directory descriptor. A caller first opens a Directory, which checks owner
 * and mode, and passes it to the other functions. Registration::create publishes an entry file and
 * the object's destructor removes it, while liveEntries reads the entries back and drops those
 * whose process is gone. Entry contents and access list updates are written through
 * writeAtomically, so a reader does not meet a half-written file.
 */
#include "ax/registry_sim.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quillow::ax::registry {
namespace {

constexpr const char* kAccessFile = "access";
constexpr std::string_view kEntrySuffix = ".entry";

// The whole contents of a regular file in the directory, or nothing.
std::optional<std::string> readFile(int directoryFd, const std::string& name) {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, so contents come only from a
  // file in the directory itself.
  const int fd = openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        contents.append(buffer, static_cast<std::size_t>(n));
        if (contents.size() > 1024 * 1024) break;  // no registry file is this large
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  close(fd);
  // info starts zeroed, so a failed fstat also ends here: a mode of 0 is not a regular file.
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return contents;
}

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists but
// belongs to someone else. The pid > 0 test matters because kill takes zero and negative numbers
// as process groups.
bool isAlive(std::int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The whole text must be the number: "12" gives 12, while "12x", an empty text or a value out of
// range for T gives nothing.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Pads to 20 digits, the length of the largest 64-bit number, so each order has exactly one file
// name and two registrants of the same order collide on it. Order 7 becomes nineteen zeros, then
// "7.entry".
std::string entryName(std::uint64_t order) {
  std::string digits = std::to_string(order);
  return std::string(20 - std::min<std::size_t>(digits.size(), 20), '0') + digits + std::string(kEntrySuffix);
}

// An entry file: the process id, the socket name, then the bundle identifier as raw bytes.
std::string encodeEntry(const Entry& entry) {
  return std::to_string(entry.pid) + "\n" + entry.socketName + "\n" + entry.bundleId;
}

// The bundle identifier comes last and takes everything after the second line break, so it may
// hold line breaks itself. A socket name with a slash is rejected because create and the
// destructor unlink that name relative to the directory.
std::optional<Entry> decodeEntry(std::uint64_t order, std::string_view contents) {
  const auto firstBreak = contents.find('\n');
  if (firstBreak == std::string_view::npos) return std::nullopt;
  const auto secondBreak = contents.find('\n', firstBreak + 1);
  if (secondBreak == std::string_view::npos) return std::nullopt;
  const auto pid = number<std::int32_t>(contents.substr(0, firstBreak));
  const std::string_view socket = contents.substr(firstBreak + 1, secondBreak - firstBreak - 1);
  if (!pid || socket.empty() || socket.find('/') != std::string_view::npos) return std::nullopt;
  return Entry{order, *pid, std::string(contents.substr(secondBreak + 1)), std::string(socket)};
}

// Every entry, dead or alive, in registration order.
std::vector<Entry> allEntries(int directoryFd) {
  std::vector<Entry> entries;
  // closedir closes the descriptor given to fdopendir, so the scan works on a duplicate and the
  // caller's stays open.
  const int fd = dup(directoryFd);
  if (fd < 0) return entries;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return entries;
  }
  // A duplicate shares its read position with the original, so without this a second scan would
  // start where the last one ended and find nothing.
  rewinddir(dir);
  while (const dirent* item = readdir(dir)) {
    const std::string_view name = item->d_name;
    // This also passes over the temporary files of writeAtomically and create, which end in
    // ".tmp".
    if (name.size() <= kEntrySuffix.size() || !name.ends_with(kEntrySuffix)) continue;
    const auto order = number<std::uint64_t>(name.substr(0, name.size() - kEntrySuffix.size()));
    if (!order) continue;
    const auto contents = readFile(directoryFd, std::string(name));
    if (!contents) continue;
    if (auto entry = decodeEntry(*order, *contents)) entries.push_back(*std::move(entry));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  return entries;
}

bool writeAccessList(int directoryFd, const std::vector<std::string>& paths) {
  std::string contents;
  for (const auto& path : paths) contents += path + "\n";
  return writeAtomically(directoryFd, kAccessFile, contents);
}

}  // namespace

std::string directoryPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/quillow-ax";
  return "/tmp/quillow-ax-" + std::to_string(geteuid());
}

std::optional<Directory> Directory::open(bool create) {
  std::string path = directoryPath();
  // An existing directory is accepted here, whoever made it, because the checks below decide
  // whether it is used.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Checks the opened descriptor rather than the path, so the directory checked is the one used
  // afterwards. Mode 0700 passes; 0750 leaves 050 under the mask and is refused.
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    close(fd);
    return std::nullopt;
  }
  return Directory(fd, std::move(path));
}

Directory::Directory(Directory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Directory::~Directory() {
  if (fd_ >= 0) close(fd_);
}

std::vector<Entry> liveEntries(const Directory& directory) {
  auto entries = allEntries(directory.fd());
  std::erase_if(entries, [](const Entry& e) { return !isAlive(e.pid); });
  return entries;
}

// A missing file reads as an empty list. Blank lines are skipped, and a last line without a line
// break still counts.
std::vector<std::string> accessList(const Directory& directory) {
  std::vector<std::string> paths;
  const auto contents = readFile(directory.fd(), kAccessFile);
  if (!contents) return paths;
  std::size_t start = 0;
  while (start < contents->size()) {
    const auto end = contents->find('\n', start);
    const auto line = contents->substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) paths.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return paths;
}

bool grant(const Directory& directory, const std::string& realPath) {
  // The list holds one path per line, so a path with a line break would be read back as two.
  if (realPath.empty() || realPath.find('\n') != std::string::npos) return false;
  auto paths = accessList(directory);
  if (std::find(paths.begin(), paths.end(), realPath) != paths.end()) return true;
  paths.push_back(realPath);
  return writeAccessList(directory.fd(), paths);
}

bool revoke(const Directory& directory, const std::string& realPath) {
  auto paths = accessList(directory);
  std::erase(paths, realPath);
  return writeAccessList(directory.fd(), paths);
}

std::string executableOf(std::int32_t pid) {
  char resolved[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  if (realpath(link.c_str(), resolved) == nullptr) return {};
  return resolved;
}

std::string ownExecutable() {
  char resolved[PATH_MAX];
  if (realpath("/proc/self/exe", resolved) == nullptr) return {};
  return resolved;
}

bool writeAtomically(int directoryFd, const std::string& name, const std::string& contents) {
  // The temporary file lies in the same directory because a rename replaces its target in one step
  // only within one file system. The process id keeps two processes from writing to the same
  // temporary file.
  const std::string temporary = "." + name + "." + std::to_string(getpid()) + ".tmp";
  const int fd = openat(directoryFd, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string_view rest = contents;
  bool ok = true;
  // write may take only part of the data, so the loop drops what was written and goes on with the
  // rest.
  while (ok && !rest.empty()) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // close comes first in the condition so that it runs even after a failed write, and its own
  // failure counts too.
  ok = close(fd) == 0 && ok;
  if (ok) ok = renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) == 0;
  if (!ok) unlinkat(directoryFd, temporary.c_str(), 0);
  return ok;
}

std::string socketNameFor(std::int32_t pid) { return std::to_string(pid) + ".sock"; }

std::optional<Registration> Registration::create(const Directory& directory, const std::string& bundleId,
                                                 const std::string& socketName) {
  // Dead entries are listed too, and their numbers still count below although their files are
  // removed: with a dead entry 4 as the highest, the new one becomes 5.
  const auto entries = allEntries(directory.fd());
  for (const Entry& stale : entries) {
    if (isAlive(stale.pid)) continue;
    unlinkat(directory.fd(), entryName(stale.order).c_str(), 0);
    unlinkat(directory.fd(), stale.socketName.c_str(), 0);
  }
  Entry entry{entries.empty() ? 1 : entries.back().order + 1, static_cast<std::int32_t>(getpid()), bundleId,
              socketName};
  const std::string temporary = ".entry." + std::to_string(entry.pid) + ".tmp";
  if (!writeAtomically(directory.fd(), temporary, encodeEntry(entry))) return std::nullopt;
  // A link never replaces an existing entry: another application may take the same number.
  for (int attempt = 0; attempt < 1000; ++attempt, ++entry.order) {
    // The order lives only in the file name, not in the contents, so a taken number needs just
    // another link under the next one. The file is complete before it is linked, so a scan never
    // finds a partial entry.
    if (linkat(directory.fd(), temporary.c_str(), directory.fd(), entryName(entry.order).c_str(), 0) == 0) {
      unlinkat(directory.fd(), temporary.c_str(), 0);
      // The registration holds its own descriptor, so it can still remove its files after the
      // Directory is closed.
      const int fd = fcntl(directory.fd(), F_DUPFD_CLOEXEC, 0);
      return Registration(fd, std::move(entry));
    }
    if (errno != EEXIST) break;
  }
  unlinkat(directory.fd(), temporary.c_str(), 0);
  return std::nullopt;
}

Registration::Registration(Registration&& other) noexcept
    : directoryFd_(std::exchange(other.directoryFd_, -1)), entry_(std::move(other.entry_)) {}

Registration::~Registration() {
  // A moved-from registration holds -1 and must not remove the files, which now belong to the
  // object it was moved into.
  if (directoryFd_ < 0) return;
  unlinkat(directoryFd_, entryName(entry_.order).c_str(), 0);
  unlinkat(directoryFd_, entry_.socketName.c_str(), 0);
  close(directoryFd_);
}

}  // namespace quillow::ax::registry
