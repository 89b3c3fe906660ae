#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The registry of the substitute platform: a per-user directory where simulated applications
// register and where the access list of trusted executables is kept. It is used only while it
// is a directory owned by this user with no access for anyone else.
namespace quillow::ax::registry {

// $XDG_RUNTIME_DIR/quillow-ax, or /tmp/quillow-ax-<uid> without XDG_RUNTIME_DIR.
std::string directoryPath();

// An open descriptor of the registry directory, closed with the object.
class Directory {
 public:
  // The registry when it exists and is trustworthy; with `create`, made first (mode 0700)
  // when missing. Nothing for a missing or untrustworthy registry.
  static std::optional<Directory> open(bool create);

  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  Directory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// One registered application.
struct Entry {
  std::uint64_t order = 0;  // registration order
  std::int32_t pid = 0;
  std::string bundleId;
  std::string socketName;  // within the registry directory
};

// The registrations whose process is alive, in registration order.
std::vector<Entry> liveEntries(const Directory& directory);

// The real paths of the executables trusted for accessibility control.
std::vector<std::string> accessList(const Directory& directory);

// Adds or removes a real path in the access list (rewritten atomically). False when the list
// cannot be written or the path cannot be listed (it holds a line break).
bool grant(const Directory& directory, const std::string& realPath);
bool revoke(const Directory& directory, const std::string& realPath);

// The real path of this process's executable, or of another process's; empty when unknown.
std::string ownExecutable();
std::string executableOf(std::int32_t pid);

// Writes `contents` to `name` in the directory atomically (a temporary file, then a rename).
bool writeAtomically(int directoryFd, const std::string& name, const std::string& contents);

// A registration, removed (entry and socket) when the object goes.
class Registration {
 public:
  // Registers the application listening on `socketName` under the next order number, and
  // removes the entries of processes that are gone.
  static std::optional<Registration> create(const Directory& directory, const std::string& bundleId,
                                            const std::string& socketName);
  Registration(Registration&& other) noexcept;
  Registration& operator=(Registration&&) = delete;
  Registration(const Registration&) = delete;
  ~Registration();

  const Entry& entry() const { return entry_; }

 private:
  Registration(int directoryFd, Entry entry) : directoryFd_(directoryFd), entry_(std::move(entry)) {}
  int directoryFd_ = -1;  // duplicated, owned
  Entry entry_;
};

// The name of the socket an application with this process id listens on.
std::string socketNameFor(std::int32_t pid);

}  // namespace quillow::ax::registry
