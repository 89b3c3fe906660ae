#include "render/render_symbol.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/failure.h"
#include "base/file_descriptor.h"
#include "render/placement.h"

namespace quillow::render {
namespace {

std::system_error writeError(int error, const std::string& path) {
  return std::system_error(error, std::generic_category(), "cannot write " + path);
}

constexpr int kMaxSymbolicLinks = 40;  // as the kernel allows in one path

// Where the file goes: its directory, open, its name there, and what is there now.
struct Target {
  FileDescriptor directory;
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
    FileDescriptor directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
  // An existing file keeps its permissions; a new one gets the usual ones, less the umask.
  const FileMode mode = target.existing ? FileMode{static_cast<mode_t>(target.existing->st_mode & 07777), true}
                                        : FileMode{0666, false};
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const int error = writeFileAtomically(target.directory.get(), target.name, contents, mode)) {
    throw writeError(error, path);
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
