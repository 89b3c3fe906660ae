#include "render/render_symbol.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/failure.h"
#include "render/placement.h"

namespace quillow::render {
namespace {

std::system_error writeError(int error, const std::string& path) {
  return std::system_error(error, std::generic_category(), "cannot write " + path);
}

constexpr int kMaxSymbolicLinks = 40;  // as the kernel allows in one path

// A descriptor, closed with the object.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes it now and tells whether that went well: some file systems report a failed write
  // only here.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

// Where the file goes: its directory, open, its name there, and what is there now.
struct Target {
  Descriptor directory;
  std::string name;
  std::optional<struct stat> existing;
};

// The file that writing to `path` replaces: a symbolic link there is followed (link after link)
// to the file it names, which may not exist yet. Throws when that is not a regular file, or when
// its directory cannot be opened.
Target findTarget(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    const auto slash = current.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : current.substr(0, slash));
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    Descriptor directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryFd.get() < 0) throw writeError(errno, path);
    struct stat info {};
    const bool exists = !name.empty() && fstatat(directoryFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && !name.empty() && errno != ENOENT) throw writeError(errno, path);
    if (name.empty() || name == "." || name == ".." || (exists && S_ISDIR(info.st_mode))) {
      throw writeError(EISDIR, path);  // what writing in place reported
    }
    if (!exists) return {std::move(directoryFd), name, std::nullopt};
    if (S_ISREG(info.st_mode)) return {std::move(directoryFd), name, info};
    if (!S_ISLNK(info.st_mode)) throw std::runtime_error("cannot write " + path + ": not a regular file");
    if (links == kMaxSymbolicLinks) throw writeError(ELOOP, path);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(directoryFd.get(), name.c_str(), target.data(), target.size());
    if (length < 0) throw writeError(errno, path);
    if (static_cast<std::size_t>(length) >= target.size()) throw writeError(ENAMETOOLONG, path);
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' || slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
  }
}

// A new file beside the target, with a name no other file has; its name goes to `name`.
Descriptor createTemporary(const Target& target, const std::string& path, std::string& name) {
  // Short enough for any file system, and recognisable should one be left behind.
  const std::string stem = "." + target.name.substr(0, 200) + ".";
  static std::uint64_t counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    name = stem + std::to_string(getpid()) + "-" + std::to_string(clock % 1000000007 + ++counter) + ".tmp";
    // An existing file keeps its permissions; a new one gets the usual ones, less the umask.
    Descriptor fd(openat(target.directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         target.existing ? 0600 : 0666));
    if (fd.get() >= 0) {
      if (target.existing && fchmod(fd.get(), target.existing->st_mode & 07777) != 0) {
        const int error = errno;
        unlinkat(target.directory.get(), name.c_str(), 0);
        throw writeError(error, path);
      }
      return fd;
    }
    if (errno != EEXIST) throw writeError(errno, path);
  }
  throw writeError(EEXIST, path);
}

// Replaces the file at `path` by one holding `bytes`, atomically: the bytes go to a new file in
// the same directory, which is then renamed over the target. A failure at any step leaves the
// previous file as it was and removes the new one.
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.find('\0') != std::string::npos) {
    // Cut at the NUL, the path would name another file.
    throw std::system_error(EINVAL, std::generic_category(), "cannot write a path with a NUL byte");
  }
  const Target target = findTarget(path);
  // A file that may not be written stays as it is, as it would for a write in place.
  if (target.existing && faccessat(target.directory.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0) {
    throw writeError(errno, path);
  }
  std::string temporary;
  Descriptor fd = createTemporary(target, path, temporary);
  const auto fail = [&](int error) {
    unlinkat(target.directory.get(), temporary.c_str(), 0);
    return writeError(error, path);
  };
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw fail(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // On disk before it takes the target's place, so that no crash leaves an empty file there.
  if (fsync(fd.get()) != 0) throw fail(errno);
  if (!fd.close()) throw fail(errno);
  if (renameat(target.directory.get(), temporary.c_str(), target.directory.get(), target.name.c_str()) != 0) {
    throw fail(errno);
  }
}

}  // namespace

void renderSymbol(SymbolDrawing& drawing, const RenderRequest& request) {
  const auto image =
      drawing.symbolImage(request.name, static_cast<double>(request.size), request.color);
  if (!image) fail(Failure::notFound);
  const auto bitmap = drawing.createBitmap(request.size);
  if (!bitmap) fail(Failure::notFound);
  {
    // The canvas holds the saved graphics state; it is restored here, before encoding.
    const auto canvas = bitmap->beginDrawing();
    if (!canvas) fail(Failure::failed);  // nothing could be drawn: no file rather than a blank one
    if (request.background) canvas->fill(*request.background);
    const Placement place = placement(request.size, request.background.has_value(), image->size());
    canvas->draw(*image, place.rect);
  }
  const auto png = bitmap->encodePng();
  if (!png) fail(Failure::failed);
  writeFile(request.path, *png);
}

}  // namespace quillow::render
