/*
 * Allocates a zeroed pixel buffer and composites runs of one colour into it, a row at a time. Runs
 * are clipped before a pixel is touched, so they may start or end outside the image. The blending
 * is done in doubles and rounded to a byte once per stored sample.
 */
#include "render/rgba_image.h"

#include <algorithm>
#include <cmath>

namespace quillow::render {
namespace {

std::uint8_t toByte(double unit) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

}  // namespace

std::optional<RgbaImage> RgbaImage::create(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  // With 4 as its own argument, calloc itself checks the last multiplication for overflow and
  // returns null.
  void* pixels = std::calloc(std::size_t{width} * height, 4);
  if (pixels == nullptr) return std::nullopt;
  return RgbaImage(width, height, static_cast<std::uint8_t*>(pixels));
}

void RgbaImage::blend(int x, int y, int length, const Color& color,
                      std::uint8_t coverage) noexcept {
  if (y < 0 || static_cast<std::uint32_t>(y) >= height_) return;
  const int begin = std::max(x, 0);
  // Summed in 64 bits, because x + length could overflow an int.
  const int end = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + length, width_));
  if (begin >= end) return;

  const double sourceAlpha = std::clamp(color.alpha, 0.0, 1.0) * coverage / 255.0;
  if (sourceAlpha <= 0.0) return;
  const double source[3] = {std::clamp(color.red, 0.0, 1.0), std::clamp(color.green, 0.0, 1.0),
                            std::clamp(color.blue, 0.0, 1.0)};
  const std::uint8_t plain[4] = {toByte(source[0]), toByte(source[1]), toByte(source[2]),
                                 toByte(sourceAlpha)};
  std::uint8_t* pixel = pixels_.get() + rowOffset(static_cast<std::uint32_t>(y)) + begin * 4;
  for (int i = begin; i < end; ++i, pixel += 4) {
    const double destinationAlpha = pixel[3] / 255.0;
    // Over an opaque source or a transparent destination the result is the source itself:
    // straight alpha keeps the exact colour even at the anti-aliased edges.
    if (sourceAlpha >= 1.0 || destinationAlpha <= 0.0) {
      std::copy(plain, plain + 4, pixel);
      continue;
    }
    // Opaque black at coverage 51 over opaque white: sourceAlpha is 0.2, keep 0.8 and alpha 1, so
    // each colour sample becomes 204.
    const double keep = destinationAlpha * (1.0 - sourceAlpha);
    const double alpha = sourceAlpha + keep;
    for (int c = 0; c < 3; ++c) {
      pixel[c] = toByte((source[c] * sourceAlpha + pixel[c] / 255.0 * keep) / alpha);
    }
    pixel[3] = toByte(alpha);
  }
}

}  // namespace quillow::render
