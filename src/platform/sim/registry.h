#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_descriptor.h"

// The registry of the substitute platform: a per-user directory where simulated applications
// register and where the access list of trusted executables is kept. It is used only while it
// is a directory owned by this user with no access for anyone else, reached through directories
// that no other user can change (see Directory::open).
namespace quillow::ax::registry {

// $XDG_RUNTIME_DIR/quillow-ax, or /tmp/quillow-ax-<uid> without XDG_RUNTIME_DIR.
std::string directoryPath();

// Why the registry cannot be used, for a person: what is wrong ("/run/user/1000 does not
// exist") and what to do about it ("create it, or set XDG_RUNTIME_DIR to ...").
struct Problem {
  std::string what;
  std::string remedy;
};

// An open descriptor of the registry directory, closed with the object.
class Directory {
 public:
  // The registry when it exists and is trustworthy; with `create`, made first (mode 0700)
  // when missing. Nothing for a missing or untrustworthy registry, and then `problem`, when
  // given, says why (left empty when the registry is merely missing, `create` is false, and it
  // could be made). Trustworthy: owned by this user with no access for anyone else, and every
  // directory on the way to it, symbolic links followed, owned by root or this user and writable
  // by no one else unless sticky (in a sticky directory such as /tmp no one else can remove or
  // rename what belongs to root or this user).
  static std::optional<Directory> open(bool create, Problem* problem = nullptr);

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // A path to `name` in this very directory, through its descriptor: it keeps naming the
  // directory that was checked even if the directory's own path is changed meanwhile.
  std::string pathTo(const std::string& name) const;

 private:
  Directory(FileDescriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  FileDescriptor fd_;
  std::string path_;
};

// What keeps quillow-sim from using the registry, which it makes when missing; nothing when it
// can use it.
std::optional<Problem> registryProblem();

// One registered application.
struct Entry {
  std::uint64_t order = 0;  // registration order
  std::int32_t pid = 0;
  std::uint64_t startTime = 0;  // the process's start, which tells it from a later one with its pid
  std::string bundleId;
  std::string socketName;  // within the registry directory
};

// The registrations whose process still runs, in registration order: the process with that pid
// exists, is not a zombie, and started when the registered one did (a pid reused by another
// process does not count).
std::vector<Entry> liveEntries(const Directory& directory);

// When the process started (clock ticks after boot), or nothing when it is gone or a zombie.
std::optional<std::uint64_t> startTimeOf(std::int32_t pid);

// The real paths of the executables trusted for accessibility control.
std::vector<std::string> accessList(const Directory& directory);

// Adds or removes a real path in the access list. Concurrent edits, from any process, are
// serialised by a lock on the list, and each replaces the list atomically, so none is lost.
// False when the list cannot be locked or written or the path cannot be listed (it holds a line
// break).
bool grant(const Directory& directory, const std::string& realPath);
bool revoke(const Directory& directory, const std::string& realPath);

// The real path of this process's executable, or of another process's; empty when unknown.
std::string ownExecutable();
std::string executableOf(std::int32_t pid);

// A registration, removed (entry and socket) when the object goes.
class Registration {
 public:
  // Registers this process, listening on `socketName`, under the next order number, and
  // removes the entries (and sockets, other than `socketName`) of processes that are gone.
  static std::optional<Registration> create(const Directory& directory, const std::string& bundleId,
                                            const std::string& socketName);
  Registration(Registration&& other) noexcept = default;
  Registration& operator=(Registration&&) = delete;
  Registration(const Registration&) = delete;
  ~Registration();

  const Entry& entry() const { return entry_; }

 private:
  Registration(FileDescriptor directoryFd, Entry entry) : directoryFd_(std::move(directoryFd)), entry_(std::move(entry)) {}
  FileDescriptor directoryFd_;  // a duplicate of the registry's
  Entry entry_;
};

// The name of the socket an application with this process id listens on.
std::string socketNameFor(std::int32_t pid);

}  // namespace quillow::ax::registry
