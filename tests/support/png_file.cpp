/*
 * Decodes PNG bytes with libpng's simplified API, taking bit depth and colour type straight from
 * the header because the decoded image is converted to RGBA.
 */
#include "support/png_file.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace quillow::testing {

PngFile decodePng(const std::vector<std::uint8_t>& bytes, const std::string& source) {
  // Signature, IHDR length and type, width, height, then bit depth and colour type.
  if (bytes.size() < 26 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    throw std::runtime_error(source + " is not a PNG file");
  }
  PngFile file;
  file.bitDepth = bytes[24];
  file.colorType = bytes[25];

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    throw std::runtime_error(source + ": " + image.message);
  }
  // Releases libpng's state on return and on the throw below.
  const std::unique_ptr<png_image, void (*)(png_imagep)> owner(&image, &png_image_free);
  image.format = PNG_FORMAT_RGBA;
  file.width = image.width;
  file.height = image.height;
  // The size follows from the format set above: 10 by 5 pixels at 4 bytes each make 200.
  file.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, file.rgba.data(), 0, nullptr) == 0) {
    throw std::runtime_error(source + ": " + image.message);
  }
  return file;
}

PngFile readPng(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  // A file that cannot be opened yields no bytes and is reported as not a PNG.
  return decodePng({std::istreambuf_iterator<char>(stream), {}}, path);
}

}  // namespace quillow::testing
