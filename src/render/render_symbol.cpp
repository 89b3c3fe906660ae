#include "render/render_symbol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <system_error>

#include "base/failure.h"
#include "render/placement.h"

namespace quillow::render {
namespace {

std::system_error writeError(int error, const std::string& path) {
  return std::system_error(error, std::generic_category(), "cannot write " + path);
}

// A plain write: truncate and fill in place, no temporary file and rename, so an existing file
// keeps its identity (links, permissions) and a failed write may leave it partly written.
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.find('\0') != std::string::npos) {
    // Cut at the NUL, the path would name another file.
    throw std::system_error(EINVAL, std::generic_category(), "cannot write a path with a NUL byte");
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw writeError(errno, path);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw writeError(error, path);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && errno != EINTR) throw writeError(errno, path);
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
