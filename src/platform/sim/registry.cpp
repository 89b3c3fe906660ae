#include "platform/sim/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "base/atomic_file.h"

namespace quillow::ax::registry {
namespace {

constexpr const char* kAccessFile = "access";
constexpr const char* kAccessLock = ".access.lock";
constexpr std::string_view kEntrySuffix = ".entry";
constexpr int kMaxSymbolicLinks = 40;  // as the kernel allows in one path

// The whole contents of a regular file in the directory, or nothing.
std::optional<std::string> readFile(int directoryFd, const std::string& name) {
  const FileDescriptor fd(openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string contents;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      contents.append(buffer, static_cast<std::size_t>(n));
      if (contents.size() > 1024 * 1024) break;  // no registry file is this large
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return contents;
}

bool isRunning(const Entry& entry) { return startTimeOf(entry.pid) == entry.startTime; }

// What to do about a directory on the way that cannot serve, in every case: the registry can be
// put elsewhere.
constexpr const char* kElsewhere = "set XDG_RUNTIME_DIR to a directory of yours";

// The permission bits of a mode, as chmod takes them: "0777".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a directory on the way to the registry cannot serve, or nothing when it can: no one but
// root and this user can change it, or, in a sticky one, can remove or rename what belongs to
// them.
std::optional<Problem> untrustedOnTheWay(int fd, const std::string& path) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return Problem{path + " is not a directory", kElsewhere};
  if (info.st_uid != 0 && info.st_uid != geteuid()) {
    return Problem{path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")", kElsewhere};
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return Problem{path + " is writable by other users (mode " + octal(info.st_mode) + ")",
                   "make it writable by its owner only (chmod go-w " + path + "), or " + kElsewhere};
  }
  return std::nullopt;
}

// Splits a path into its components onto `pending`, last first, so that the first is on top.
void pushComponents(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.end(), components.rbegin(), components.rend());
}

// `name` in the directory `path` names, as a person reads it.
std::string joined(const std::string& path, const std::string& name) {
  return path == "/" ? "/" + name : path + "/" + name;
}

// Opens the directory at the absolute `path`, walking from the root one component at a time
// and checking every directory reached; symbolic links are followed by walking their targets.
// What is checked is what is opened: no path is looked up twice. On failure, `problem` says why.
FileDescriptor openTrustedDirectory(const std::string& path, Problem& problem) {
  FileDescriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string shown = "/";  // where the walk is, as a person reads it
  if (current.get() < 0) {
    problem = {"/ cannot be opened (" + std::string(std::strerror(errno)) + ")", kElsewhere};
    return FileDescriptor();
  }
  if (auto untrusted = untrustedOnTheWay(current.get(), shown)) {
    problem = *std::move(untrusted);
    return FileDescriptor();
  }
  std::vector<std::string> pending;
  pushComponents(path, pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    const std::string next_shown = joined(shown, name);
    FileDescriptor next(openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      const int error = errno;
      struct stat info {};
      const bool link = (error == ELOOP || error == ENOTDIR) &&
                        fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
      if (!link) {
        if (error == ENOENT) {
          problem = {next_shown + " does not exist", "create it, or " + std::string(kElsewhere) + " that exists"};
        } else if (error == ENOTDIR) {
          problem = {next_shown + " is not a directory", kElsewhere};
        } else {
          problem = {next_shown + " cannot be opened (" + std::strerror(error) + ")", kElsewhere};
        }
        return FileDescriptor();
      }
      // The link lies in a directory already checked, so its target is what a trusted user set.
      char target[PATH_MAX];
      const ssize_t length = readlinkat(current.get(), name.c_str(), target, sizeof target);
      if (++links > kMaxSymbolicLinks || length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        problem = {next_shown + " is a symbolic link that cannot be followed", kElsewhere};
        return FileDescriptor();
      }
      const std::string_view text(target, static_cast<std::size_t>(length));
      if (text.front() == '/') {
        current = FileDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        shown = "/";
        if (current.get() < 0) {
          problem = {"/ cannot be opened (" + std::string(std::strerror(errno)) + ")", kElsewhere};
          return FileDescriptor();
        }
      }
      pushComponents(text, pending);
      continue;
    }
    if (auto untrusted = untrustedOnTheWay(next.get(), next_shown)) {
      problem = *std::move(untrusted);
      return FileDescriptor();
    }
    current = std::move(next);
    shown = next_shown;
  }
  return current;
}

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string entryName(std::uint64_t order) {
  std::string digits = std::to_string(order);
  return std::string(20 - std::min<std::size_t>(digits.size(), 20), '0') + digits + std::string(kEntrySuffix);
}

// An entry file: the process id, its start time, the socket name, each on a line, then the
// bundle identifier as raw bytes.
std::string encodeEntry(const Entry& entry) {
  return std::to_string(entry.pid) + "\n" + std::to_string(entry.startTime) + "\n" + entry.socketName + "\n" +
         entry.bundleId;
}

std::optional<Entry> decodeEntry(std::uint64_t order, std::string_view contents) {
  std::string_view lines[3];
  for (auto& line : lines) {
    const auto lineBreak = contents.find('\n');
    if (lineBreak == std::string_view::npos) return std::nullopt;
    line = contents.substr(0, lineBreak);
    contents.remove_prefix(lineBreak + 1);
  }
  const auto pid = number<std::int32_t>(lines[0]);
  const auto startTime = number<std::uint64_t>(lines[1]);
  const std::string_view socket = lines[2];
  if (!pid || !startTime || socket.empty() || socket.find('/') != std::string_view::npos) return std::nullopt;
  return Entry{order, *pid, *startTime, std::string(contents), std::string(socket)};
}

struct CloseDirectory {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// Every entry, dead or alive, in registration order.
std::vector<Entry> allEntries(int directoryFd) {
  std::vector<Entry> entries;
  FileDescriptor fd(dup(directoryFd));
  if (!fd) return entries;
  const std::unique_ptr<DIR, CloseDirectory> dir(fdopendir(fd.get()));
  if (!dir) return entries;
  fd.release();  // the directory stream owns it now
  rewinddir(dir.get());
  while (const dirent* item = readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name.size() <= kEntrySuffix.size() || !name.ends_with(kEntrySuffix)) continue;
    const auto order = number<std::uint64_t>(name.substr(0, name.size() - kEntrySuffix.size()));
    if (!order) continue;
    const auto contents = readFile(directoryFd, std::string(name));
    if (!contents) continue;
    if (auto entry = decodeEntry(*order, *contents)) entries.push_back(*std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  return entries;
}

bool writeAccessList(int directoryFd, const std::vector<std::string>& paths) {
  std::string contents;
  for (const auto& path : paths) contents += path + "\n";
  return writeFileAtomically(directoryFd, kAccessFile, contents, FileMode{0600, false}) == 0;
}

// Reads the access list, lets `edit` change it, and writes it back, all under the list's lock:
// a fresh open file description each time, so threads of one process exclude each other too.
template <class Edit>
bool editAccessList(const Directory& directory, Edit edit) {
  const FileDescriptor lock(openat(directory.fd(), kAccessLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return false;
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  auto paths = accessList(directory);
  if (!edit(paths)) return true;  // nothing to change
  return writeAccessList(directory.fd(), paths);
}

// Where the registry lies: the directory holding it, and its name there.
std::pair<std::string, std::string> registryLocation() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return {runtime, "quillow-ax"};
  return {"/tmp", "quillow-ax-" + std::to_string(geteuid())};
}

}  // namespace

std::string directoryPath() {
  const auto [parent, name] = registryLocation();
  return parent + "/" + name;
}

std::optional<Directory> Directory::open(bool create, Problem* problemOut) {
  Problem ignored;
  Problem& problem = problemOut != nullptr ? *problemOut : ignored;
  problem = {};
  const auto [parentPath, name] = registryLocation();
  const std::string path = directoryPath();
  const FileDescriptor parent = openTrustedDirectory(parentPath, problem);
  if (parent.get() < 0) return std::nullopt;
  if (create && mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = {path + " cannot be created (" + std::strerror(errno) + ")", kElsewhere};
    return std::nullopt;
  }
  FileDescriptor fd(openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    struct stat info {};
    const bool exists = fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && faccessat(parent.get(), ".", W_OK, AT_EACCESS) == 0) {
      problem = {};  // quillow-sim makes it
    } else if (!exists) {
      problem = {path + " does not exist, and " + parentPath + " is not writable by this user", kElsewhere};
    } else if (S_ISLNK(info.st_mode)) {
      problem = {path + " is a symbolic link", "remove it"};
    } else if (!S_ISDIR(info.st_mode)) {
      problem = {path + " is not a directory", "remove it"};
    } else {
      problem = {path + " cannot be opened (" + std::strerror(error) + ")", kElsewhere};
    }
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    problem = {path + " is not a directory", "remove it"};
    return std::nullopt;
  }
  if (info.st_uid != geteuid()) {
    problem = {path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")", kElsewhere};
    return std::nullopt;
  }
  if ((info.st_mode & 077) != 0) {
    problem = {path + " has mode " + octal(info.st_mode) + ", which lets other users in",
               "make it 0700 (chmod 700 " + path + ")"};
    return std::nullopt;
  }
  return Directory(std::move(fd), path);
}

std::optional<Problem> registryProblem() {
  Problem problem;
  if (Directory::open(false, &problem) || problem.what.empty()) return std::nullopt;
  return problem;
}

std::string Directory::pathTo(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
}

std::vector<Entry> liveEntries(const Directory& directory) {
  auto entries = allEntries(directory.fd());
  std::erase_if(entries, [](const Entry& e) { return !isRunning(e); });
  return entries;
}

std::optional<std::uint64_t> startTimeOf(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const FileDescriptor fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[1024];
  ssize_t n = 0;
  do {
    n = read(fd.get(), buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  // "pid (name) state ..." where the name may hold anything, so the fields start after the
  // last parenthesis; the start time is the 20th field after the name.
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  const auto nameEnd = text.rfind(')');
  if (nameEnd == std::string_view::npos) return std::nullopt;
  std::string_view fields = text.substr(nameEnd + 1);
  std::string_view field;
  for (int index = 0; index < 20; ++index) {
    fields.remove_prefix(std::min(fields.find_first_not_of(' '), fields.size()));
    const auto end = std::min(fields.find(' '), fields.size());
    field = fields.substr(0, end);
    fields.remove_prefix(end);
    if (index == 0 && (field == "Z" || field == "X")) return std::nullopt;  // a zombie, or dead
  }
  return number<std::uint64_t>(field);
}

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
  if (realPath.empty() || realPath.find('\n') != std::string::npos) return false;
  return editAccessList(directory, [&](std::vector<std::string>& paths) {
    if (std::find(paths.begin(), paths.end(), realPath) != paths.end()) return false;
    paths.push_back(realPath);
    return true;
  });
}

bool revoke(const Directory& directory, const std::string& realPath) {
  return editAccessList(directory, [&](std::vector<std::string>& paths) { return std::erase(paths, realPath) > 0; });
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

std::string socketNameFor(std::int32_t pid) { return std::to_string(pid) + ".sock"; }

std::optional<Registration> Registration::create(const Directory& directory, const std::string& bundleId,
                                                 const std::string& socketName) {
  const auto startTime = startTimeOf(getpid());
  if (!startTime) return std::nullopt;
  const auto entries = allEntries(directory.fd());
  for (const Entry& stale : entries) {
    if (isRunning(stale)) continue;
    unlinkat(directory.fd(), entryName(stale.order).c_str(), 0);
    // A process gone before this one took its pid left a socket of this very name, now ours.
    if (stale.socketName != socketName) unlinkat(directory.fd(), stale.socketName.c_str(), 0);
  }
  Entry entry{entries.empty() ? 1 : entries.back().order + 1, static_cast<std::int32_t>(getpid()), *startTime,
              bundleId, socketName};
  const std::string temporary = ".entry." + std::to_string(entry.pid) + ".tmp";
  if (writeFileAtomically(directory.fd(), temporary, encodeEntry(entry), FileMode{0600, false}) != 0) return std::nullopt;
  // A link never replaces an existing entry: another application may take the same number.
  for (int attempt = 0; attempt < 1000; ++attempt, ++entry.order) {
    if (linkat(directory.fd(), temporary.c_str(), directory.fd(), entryName(entry.order).c_str(), 0) == 0) {
      unlinkat(directory.fd(), temporary.c_str(), 0);
      return Registration(FileDescriptor(fcntl(directory.fd(), F_DUPFD_CLOEXEC, 0)), std::move(entry));
    }
    if (errno != EEXIST) break;
  }
  unlinkat(directory.fd(), temporary.c_str(), 0);
  return std::nullopt;
}

Registration::~Registration() {
  if (!directoryFd_) return;
  unlinkat(directoryFd_.get(), entryName(entry_.order).c_str(), 0);
  unlinkat(directoryFd_.get(), entry_.socketName.c_str(), 0);
}

}  // namespace quillow::ax::registry
