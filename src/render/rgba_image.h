#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/color.h"

namespace quillow::render {

// An 8-bit RGBA image with straight (not premultiplied) alpha, rows packed from the top.
class RgbaImage {
 public:
  // A `width` x `height` image with every sample 0 (fully transparent), or nothing when the
  // memory cannot be had. The pages are zeroed lazily, so a large image costs nothing until drawn.
  static std::optional<RgbaImage> create(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The first of the row's width x 4 samples (red, green, blue, alpha per pixel).
  const std::uint8_t* row(std::uint32_t y) const { return pixels_.get() + rowOffset(y); }

  // Composites `color` source-over onto `length` pixels of row `y` starting at `x`, with its
  // alpha multiplied by `coverage` / 255. Pixels outside the image are left out.
  void blend(int x, int y, int length, const Color& color, std::uint8_t coverage) noexcept;

 private:
  struct FreeMemory {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
  };
  RgbaImage(std::uint32_t width, std::uint32_t height, std::uint8_t* pixels)
      : width_(width), height_(height), pixels_(pixels) {}
  std::size_t rowOffset(std::uint32_t y) const { return std::size_t{y} * width_ * 4; }

  std::uint32_t width_;
  std::uint32_t height_;
  std::unique_ptr<std::uint8_t, FreeMemory> pixels_;
};

}  // namespace quillow::render
