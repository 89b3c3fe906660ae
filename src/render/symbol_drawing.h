#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/color.h"

// The platform side of render-symbol: where named symbols come from and how they are drawn into
// a bitmap and encoded. AppKit provides it on macOS, an icon font elsewhere.
namespace quillow::render {

// The largest bitmap side on every platform: 16384 x 16384 pixels of 4 bytes make 1 GiB, the
// most render-symbol allocates.
inline constexpr std::int64_t kMaxBitmapSide = 16384;

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A named symbol configured for one point size, the regular weight and a one-colour palette.
class SymbolImage {
 public:
  virtual ~SymbolImage() = default;
  // The configured image's natural width and height, in points.
  virtual Size size() const = 0;
};

// Drawing into a bitmap while it is the current target. Made by Bitmap::beginDrawing, which
// saved the graphics state; destroying the canvas restores it.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // Paints the whole bitmap with `color`, using the current compositing operation.
  virtual void fill(const Color& color) = 0;
  // Draws the whole image scaled into `rect`, source-over at full opacity.
  virtual void draw(const SymbolImage& image, const Rect& rect) = 0;
};

// A square 8-bit RGBA bitmap in sRGB, which stores the colours drawn as they are given; fully
// transparent when created.
class Bitmap {
 public:
  virtual ~Bitmap() = default;
  // Saves the graphics state and makes this bitmap the drawing target; null (with the state
  // restored) when the bitmap cannot be drawn into.
  virtual std::unique_ptr<Canvas> beginDrawing() = 0;
  // The bitmap as PNG bytes, or nothing when encoding fails.
  virtual std::optional<std::vector<std::uint8_t>> encodePng() = 0;
};

class SymbolDrawing {
 public:
  virtual ~SymbolDrawing() = default;
  // The symbol with this name configured with `pointSize`, the regular weight and `color` as its
  // one palette colour; null when the platform knows no such symbol or cannot configure it.
  virtual std::unique_ptr<SymbolImage> symbolImage(std::string_view name, double pointSize,
                                                   const Color& color) = 0;
  // A side x side bitmap; null when `side` is below 1 or above kMaxBitmapSide (refused before
  // anything is allocated), or when the bitmap cannot be created.
  virtual std::unique_ptr<Bitmap> createBitmap(std::int64_t side) = 0;
};

}  // namespace quillow::render
