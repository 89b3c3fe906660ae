#include "render/png_encoding.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstddef>

namespace quillow::render {
namespace {

// Owns one libpng write structure and its info structure.
class PngWriter {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &onError, &onWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  // libpng's own handlers print to standard error, which carries at most our one line.
  [[noreturn]] static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void onWarning(png_structp, png_const_charp) {}

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

using Output = std::vector<std::uint8_t>;

bool append(Output& output, const png_bytep data, std::size_t length) noexcept {
  try {
    output.insert(output.end(), data, data + length);
    return true;
  } catch (...) {
    return false;
  }
}

// No C++ object with a destructor lives in the frames that libpng's error jump leaves.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  if (!append(*static_cast<Output*>(png_get_io_ptr(png)), data, length)) {
    png_error(png, "out of memory");
  }
}

void flushNothing(png_structp) {}

// setjmp's frame holds only trivially destructible locals, so the error jump skips nothing.
bool writeImage(png_structp png, png_infop info, const RgbaImage& image, Output& output) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &output, &appendBytes, &flushNothing);
  png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Flat colour: the difference to the pixel on the left is mostly zero, and runs of zeros are
  // what run-length deflate is quick at. Files stay near the default's size at a fraction of its
  // time, which at large sides dominates the whole run.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    png_write_row(png, image.row(y));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePng(const RgbaImage& image) {
  PngWriter writer;
  if (writer.info() == nullptr) return std::nullopt;
  Output output;
  if (!writeImage(writer.png(), writer.info(), image, output)) return std::nullopt;
  return output;
}

}  // namespace quillow::render
