/*
 * Implements the symbol drawing interface on top of IconFont and RgbaImage. A symbol image holds
 * an outline, a point size and a colour but no pixels; a bitmap owns the pixels, and its canvas
 * writes straight into them. Drawing rasterises the outline at its target size, and each run of
 * coverage is blended into the image as it is reported.
 */
#include "render/icon_font_drawing.h"

#include <stdexcept>
#include <utility>

#include "render/icon_font.h"
#include "render/png_encoding.h"
#include "render/rgba_image.h"

namespace quillow::render {
namespace {

class GlyphImage final : public SymbolImage {
 public:
  GlyphImage(std::shared_ptr<const IconFont> font, IconGlyph glyph, double pointSize,
             const Color& color)
      : font_(std::move(font)), glyph_(std::move(glyph)), pointSize_(pointSize), color_(color) {}

  // The ink box at the point size: the font's em is `pointSize` points.
  Size size() const override {
    // At 512 units per em and a point size of 48, a unit is 0.09375 points, so an ink box 256
    // units wide measures 24.
    const double perUnit = pointSize_ / font_->unitsPerEm();
    return {static_cast<double>(glyph_.inkBox.xMax - glyph_.inkBox.xMin) * perUnit,
            static_cast<double>(glyph_.inkBox.yMax - glyph_.inkBox.yMin) * perUnit};
  }

  void drawInto(RgbaImage& image, const Rect& rect) const {
    // The width alone can serve as the side because createBitmap() makes only square images.
    const int side = static_cast<int>(image.width());
    font_->rasterize(glyph_, rect, side, [&](int row, int left, int length, std::uint8_t coverage) {
      image.blend(left, row, length, color_, coverage);
    });
  }

 private:
  std::shared_ptr<const IconFont> font_;
  IconGlyph glyph_;
  double pointSize_;
  Color color_;  // the one palette colour: every part of the symbol is drawn in it
};

// There is no graphics state to save here, so beginning and ending a drawing cost nothing.
class ImageCanvas final : public Canvas {
 public:
  explicit ImageCanvas(RgbaImage& image) : image_(image) {}

  void fill(const Color& color) override {
    const int width = static_cast<int>(image_.width());
    for (std::uint32_t y = 0; y < image_.height(); ++y) {
      // One run per row, from column 0 across the full width, at full coverage.
      image_.blend(0, static_cast<int>(y), width, color, 255);
    }
  }

  void draw(const SymbolImage& image, const Rect& rect) override {
    // Only a GlyphImage carries an outline this canvas can rasterise; the cast yields null for any
    // other kind of symbol image.
    const auto* glyph = dynamic_cast<const GlyphImage*>(&image);
    if (glyph == nullptr) throw std::invalid_argument("a symbol image from another drawing");
    glyph->drawInto(image_, rect);
  }

 private:
  // Borrowed from the ImageBitmap that made this canvas, so the canvas must not outlive that
  // bitmap.
  RgbaImage& image_;
};

class ImageBitmap final : public Bitmap {
 public:
  explicit ImageBitmap(RgbaImage image) : image_(std::move(image)) {}

  std::unique_ptr<Canvas> beginDrawing() override { return std::make_unique<ImageCanvas>(image_); }
  std::optional<std::vector<std::uint8_t>> encodePng() override {
    return render::encodePng(image_);
  }

 private:
  RgbaImage image_;
};

class IconFontDrawing final : public SymbolDrawing {
 public:
  IconFontDrawing() : font_(std::make_shared<const IconFont>()) {}

  std::unique_ptr<SymbolImage> symbolImage(std::string_view name, double pointSize,
                                           const Color& color) override {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(pointSize > 0)) return nullptr;
    auto glyph = font_->glyph(name);
    if (!glyph) return nullptr;
    // The image shares ownership of the font, so it stays usable after this drawing object is
    // destroyed.
    return std::make_unique<GlyphImage>(font_, std::move(*glyph), pointSize, color);
  }

  std::unique_ptr<Bitmap> createBitmap(std::int64_t side) override {
    // Refused before any allocation is tried.
    if (side < 1 || side > kMaxBitmapSide) return nullptr;
    const auto pixels = static_cast<std::uint32_t>(side);
    auto image = RgbaImage::create(pixels, pixels);
    if (!image) return nullptr;
    return std::make_unique<ImageBitmap>(std::move(*image));
  }

 private:
  std::shared_ptr<const IconFont> font_;
};

}  // namespace

std::unique_ptr<SymbolDrawing> iconFontDrawing() { return std::make_unique<IconFontDrawing>(); }

}  // namespace quillow::render
