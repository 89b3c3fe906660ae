/*
 * Draws named symbols with the icon font and checks them at two levels. Lookup, ink size and
 * bitmap limits are asked of the drawing directly; position, colour and orientation are judged
 * from pixels, by rendering to a PNG in a temporary directory and reading it back. One drawing
 * serves the whole suite, while each test has its own directory. The expected colours rest on the
 * PNG holding straight, not premultiplied, alpha.
 */
#include "render/icon_font_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "render/render_symbol.h"
#include "support/png_file.h"
#include "support/temp_dir.h"

namespace quillow::render {
namespace {

using testing::PngFile;

class IconFontDrawing : public ::testing::Test {
 protected:
  // The suite owns the raw pointer from here until TearDownTestSuite deletes it, so no test may
  // delete or replace it.
  static void SetUpTestSuite() { drawing = iconFontDrawing().release(); }
  static void TearDownTestSuite() { delete drawing; }

  PngFile render(const std::string& name, std::int64_t side, std::optional<Color> background,
                 const Color& color) {
    // The file is named after the symbol alone, so rendering the same symbol again within a test
    // reuses the path. The pixels are read back before returning for that reason.
    const std::string path = dir.file(name + ".png");
    renderSymbol(*drawing, {name, path, side, color, background});
    return testing::readPng(path);
  }

  static SymbolDrawing* drawing;
  testing::TempDir dir;
};
SymbolDrawing* IconFontDrawing::drawing = nullptr;

Color rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }

// Counting glyphs is not enough: "a" also gives one, but with nothing to see. Either failure shows
// as a null image.
TEST_F(IconFontDrawing, KnowsANameThatShapesToOneVisibleGlyph) {
  for (const char* name : {"star", "home", "search", "more_horiz", "more_vert", "arrow_upward"}) {
    EXPECT_NE(drawing->symbolImage(name, 64, Color{}), nullptr) << name;
  }
  const char* unknown[] = {
      "a",             // one glyph, but an empty outline
      "zz",            // two glyphs
      "Star",          // names are lower case: four glyphs
      "",              // no glyph
      "star ",         // a symbol and a space
      "\xe2\x98\x85",  // a character the font lacks: the missing-glyph box
      "no_such_symbol",
  };
  for (const char* name : unknown) {
    EXPECT_EQ(drawing->symbolImage(name, 64, Color{}), nullptr) << name;
  }
}

TEST_F(IconFontDrawing, SizeIsTheInkBoxAtThePointSize) {
  // Sizes grow in proportion to the point size: the star is 53.25 wide at 64, so 106.5 at 128 and
  // about 0.83 at 1. The tight tolerance below rules out rounding to whole pixels.
  const struct {
    const char* name;
    double pointSize, width, height;
  } cases[] = {
      {"star", 64, 53.25, 50.625},      {"home", 64, 53.25, 45.375},
      {"more_horiz", 64, 42.75, 10.75}, {"more_vert", 64, 10.75, 42.75},
      {"star", 128, 106.5, 101.25},     {"star", 1, 53.25 / 64, 50.625 / 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" at ") + std::to_string(c.pointSize));
    const auto image = drawing->symbolImage(c.name, c.pointSize, Color{});
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(image->size().width, c.width, 1e-9);
    EXPECT_NEAR(image->size().height, c.height, 1e-9);
  }
}

TEST_F(IconFontDrawing, RefusesBitmapsOverOneGibibyteWithoutTrying) {
  EXPECT_NE(drawing->createBitmap(1), nullptr);
  EXPECT_EQ(drawing->createBitmap(kMaxBitmapSide + 1), nullptr);
  // Squaring this side would overflow 64 bits, so the limit has to be applied to the side before
  // any size in bytes is computed.
  EXPECT_EQ(drawing->createBitmap(std::numeric_limits<std::int64_t>::max()), nullptr);
  EXPECT_EQ(drawing->createBitmap(0), nullptr);
}

// The smallest box holding every pixel that `inked` accepts, as first and last column and row.
struct Box {
  // -1 means that no pixel was accepted; callers must test for it before using the box.
  int left = -1, right = -1, top = -1, bottom = -1;
};
template <typename Inked>
Box inkBox(const PngFile& png, Inked inked) {
  Box box;
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      if (!inked(png.pixel(x, y))) continue;
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      if (box.left < 0 || ix < box.left) box.left = ix;
      if (ix > box.right) box.right = ix;
      // Rows are visited from the top down, so the first hit fixes the top and the latest one is
      // the bottom. Columns start again on each row and need a true minimum and maximum.
      if (box.top < 0) box.top = iy;
      box.bottom = iy;
    }
  }
  return box;
}

// Compares RGBA bytes with a colour whose components run from 0 to 1. The colour's own alpha is
// ignored; the expected one is passed separately, so that a faded edge can still be matched by its
// colour.
bool same(const std::uint8_t* pixel, const Color& c, int alpha = 255) {
  return pixel[0] == std::lround(c.red * 255) && pixel[1] == std::lround(c.green * 255) &&
         pixel[2] == std::lround(c.blue * 255) && pixel[3] == alpha;
}

TEST_F(IconFontDrawing, RendersTheSymbolFittedCentredAndInItsColour) {
  // The symbol has full red and the background none, which lets the red byte alone give the
  // symbol's share of a blended pixel.
  const Color color = rgb(255, 0, 128);
  const Color background = rgb(0, 128, 255);
  const struct {
    const char* name;
    std::int64_t side;
    bool withBackground;
    bool wide;  // whether the width is the longer side
  } cases[] = {
      {"star", 256, true, true},       {"star", 256, false, true},
      {"more_horiz", 200, true, true}, {"more_horiz", 200, false, true},
      {"more_vert", 200, true, false}, {"more_vert", 201, false, false},
      {"home", 64, true, true},        {"star", 1, true, true},
      {"star", 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" at ") + std::to_string(c.side) +
                 (c.withBackground ? " on a background" : " on nothing"));
    const auto maybeBackground = c.withBackground ? std::optional(background) : std::nullopt;
    const PngFile png = render(c.name, c.side, maybeBackground, color);
    ASSERT_EQ(png.width, c.side);
    ASSERT_EQ(png.height, c.side);
    // Type 6 is RGB with alpha, expected even when a background makes every pixel opaque.
    EXPECT_EQ(png.colorType, 6);
    EXPECT_EQ(png.bitDepth, 8);

    const auto last = static_cast<std::uint32_t>(c.side - 1);
    // On a background everything is opaque, so ink is whatever differs from the background colour;
    // otherwise it is any pixel with some alpha.
    const Box box = inkBox(png, [&](const std::uint8_t* p) {
      return c.withBackground ? !same(p, background) : p[3] != 0;
    });
    ASSERT_GE(box.left, 0) << "nothing drawn";
    const double side = static_cast<double>(c.side);
    // At side 200 with a background the box is 110, so the ink should run from about 45 to 155.
    // Without one it spans the full 200.
    const double boxSide = c.withBackground ? 0.55 * side : side;
    // The longer side spans the box within a pixel at each end; the other is centred.
    const int longFirst = c.wide ? box.left : box.top;
    const int longLast = c.wide ? box.right : box.bottom;
    EXPECT_NEAR(longFirst, (side - boxSide) / 2, 1.0);
    // `longLast` is the index of the last inked pixel; adding 1 gives the far edge, comparable
    // with the end of the box.
    EXPECT_NEAR(longLast + 1, (side + boxSide) / 2, 1.0);
    const int shortFirst = c.wide ? box.top : box.left;
    const int shortLast = c.wide ? box.bottom : box.right;
    EXPECT_LE(shortLast - shortFirst, longLast - longFirst);
    // Compares the empty margins on the two sides: with ink in rows 86 to 113 of 200, both are 86.
    EXPECT_NEAR(shortFirst, side - 1 - shortLast, 1.0);

    // Counts pixels in the pure symbol colour, so that a symbol drawn only as a faint blend does
    // not pass.
    int solid = 0;
    for (std::uint32_t y = 0; y < png.height; ++y) {
      for (std::uint32_t x = 0; x < png.width; ++x) {
        const std::uint8_t* p = png.pixel(x, y);
        if (c.withBackground) {
          // Opaque everywhere, each pixel a mix of the two colours (red tells the share).
          ASSERT_EQ(p[3], 255) << x << "," << y;
          // With red at 51 the share is 0.2, so green should be about 102 and blue about 230.
          const double share = p[0] / 255.0;
          EXPECT_NEAR(p[1], 128 * (1 - share), 1.0) << x << "," << y;
          EXPECT_NEAR(p[2], 255 - 127 * share, 1.0) << x << "," << y;
          if (same(p, color)) ++solid;
        } else if (p[3] != 0) {
          // Straight alpha: the edges fade in alpha only, never in colour.
          ASSERT_TRUE(same(p, color, p[3])) << x << "," << y;
          if (p[3] == 255) ++solid;
        }
      }
    }
    // At side 1 the only pixel is every corner at once and also holds the symbol, so it need be
    // neither solid nor empty.
    if (c.side > 1) {
      EXPECT_GT(solid, 0);
      for (const auto& [x, y] : {std::pair{0u, 0u}, {last, 0u}, {0u, last}, {last, last}}) {
        EXPECT_TRUE(c.withBackground ? same(png.pixel(x, y), background) : png.pixel(x, y)[3] == 0);
      }
    }
  }
}

TEST_F(IconFontDrawing, DrawsTheRightWayUp) {
  // The arrow's head fills the upper part and its narrow shaft the lower part.
  const PngFile png = render("arrow_upward", 128, std::nullopt, Color{});
  const auto rowWidth = [&](std::uint32_t y) {
    int inked = 0;
    for (std::uint32_t x = 0; x < png.width; ++x) inked += png.pixel(x, y)[3] != 0;
    return inked;
  };
  int widestTop = 0, widestBottom = 0;
  // Takes the top 48 and bottom 48 of the 128 rows and skips the middle, where head and shaft may
  // meet. Drawn upside down, the wide head would fall in the lower band and fail the comparison.
  for (std::uint32_t y = 0; y < 48; ++y) widestTop = std::max(widestTop, rowWidth(y));
  for (std::uint32_t y = 80; y < 128; ++y) widestBottom = std::max(widestBottom, rowWidth(y));
  EXPECT_GT(widestTop, 2 * widestBottom);
}

}  // namespace
}  // namespace quillow::render
