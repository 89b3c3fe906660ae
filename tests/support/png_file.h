#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillow::testing {

// A PNG file as written, with its pixels decoded to straight 8-bit RGBA.
struct PngFile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;   // as stored in the header
  int colorType = 0;  // as stored in the header: 6 is RGBA
  std::vector<std::uint8_t> rgba;

  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return rgba.data() + (std::size_t{y} * width + x) * 4;
  }
};

// Decodes PNG bytes; an embedded colour profile is not applied, so the values are the stored
// ones. Throws std::runtime_error naming `source` when the bytes are not a PNG.
PngFile decodePng(const std::vector<std::uint8_t>& bytes, const std::string& source = "PNG data");

// Reads and decodes the PNG file at `path`; throws std::runtime_error when it is not one.
PngFile readPng(const std::string& path);

}  // namespace quillow::testing
