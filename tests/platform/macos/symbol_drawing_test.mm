#import <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/macos/symbol_drawing.h"
#include "support/png_file.h"

namespace quillow::render {
namespace {

// One pixel as the PNG stores it: straight 8-bit sRGB components.
struct Pixel {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 0;

  friend bool operator==(const Pixel&, const Pixel&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "rgba(" << p.red << ", " << p.green << ", " << p.blue << ", " << p.alpha << ")";
  }
};

// The bitmap's pixels, row by row from the top, as its PNG holds them. libpng decodes them and
// applies no colour profile: these are the bytes every reader of the file gets.
std::vector<Pixel> pixelsOf(Bitmap& bitmap) {
  const auto png = bitmap.encodePng();
  EXPECT_TRUE(png.has_value());
  std::vector<Pixel> pixels;
  if (!png) return pixels;
  const testing::PngFile decoded = testing::decodePng(*png);
  for (std::size_t i = 0; i + 3 < decoded.rgba.size(); i += 4) {
    pixels.push_back({decoded.rgba[i], decoded.rgba[i + 1], decoded.rgba[i + 2], decoded.rgba[i + 3]});
  }
  return pixels;
}

// The colour given by 8-bit components, as render-symbol's --color makes it from its hex digits.
Color opaque(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1.0}; }
// The pixel an opaque colour must give exactly: drawn in sRGB, nothing converts it.
Pixel pixel(const Color& colour) {
  const auto byte = [](double component) { return static_cast<int>(std::lround(component * 255)); };
  return {byte(colour.red), byte(colour.green), byte(colour.blue), byte(colour.alpha)};
}

const Color red{1.0, 0.0, 0.0, 1.0};
const Color white{1.0, 1.0, 1.0, 1.0};
// Components away from 0 and 255, which any colour matching would move.
const Color dodgerBlue = opaque(0x1e, 0x90, 0xff);
const Color firebrick = opaque(0xb2, 0x22, 0x22);
const Color slate = opaque(0x70, 0x80, 0x90);

// A 16 x 16 image, black in its middle (all but `margin` on each side) and transparent around
// it: the kind of image AppKit gives, as a template, for a symbol without a palette variant.
NSImage* blackSquare(BOOL isTemplate, CGFloat margin = 4) {
  NSImage* image = [NSImage imageWithSize:NSMakeSize(16, 16)
                                  flipped:NO
                           drawingHandler:^BOOL(NSRect bounds) {
                             [[NSColor blackColor] setFill];
                             NSRectFill(NSInsetRect(bounds, margin, margin));
                             return YES;
                           }];
  [image setTemplate:isTemplate];
  return image;
}

TEST(AppKitSymbolDrawing, FindsSystemSymbolsAndSizesThemByPointSize) {
  const auto drawing = appKitSymbolDrawing();
  const auto small = drawing->symbolImage("star.fill", 16, red);
  const auto large = drawing->symbolImage("star.fill", 128, red);
  ASSERT_TRUE(small && large);
  EXPECT_GT(small->size().width, 0);
  EXPECT_GT(large->size().width, small->size().width * 4);
  EXPECT_GT(large->size().height, small->size().height * 4);

  EXPECT_EQ(drawing->symbolImage("quillow.no-such-symbol", 64, red), nullptr);
  EXPECT_EQ(drawing->symbolImage("", 64, red), nullptr);
  EXPECT_EQ(drawing->symbolImage("star\xff", 64, red), nullptr);
}

TEST(AppKitSymbolDrawing, RefusesSidesOutsideOneToTheLargestWithoutTrying) {
  const auto drawing = appKitSymbolDrawing();
  EXPECT_NE(drawing->createBitmap(1), nullptr);
  // One past the largest (about 1 GiB) is memory AppKit would hand out: only the bound refuses it.
  for (const std::int64_t side : {kMaxBitmapSide + 1, std::numeric_limits<std::int64_t>::max(),
                                  std::int64_t{0}, std::int64_t{-1}}) {
    EXPECT_EQ(drawing->createBitmap(side), nullptr) << side;
  }
}

TEST(AppKitSymbolDrawing, BitmapStartsTransparentAndFillCoversEveryPixelInExactlyTheColour) {
  const auto drawing = appKitSymbolDrawing();
  for (const Color& colour : {white, dodgerBlue, firebrick, slate}) {
    SCOPED_TRACE(::testing::PrintToString(pixel(colour)));
    // An odd side, so rows may be padded past 4 bytes a pixel. This checks the result, not the
    // clearing itself: memory AppKit hands out may already be zero.
    const auto bitmap = drawing->createBitmap(7);
    ASSERT_NE(bitmap, nullptr);
    const auto before = pixelsOf(*bitmap);
    ASSERT_EQ(before.size(), 49u);
    for (const Pixel& p : before) EXPECT_EQ(p.alpha, 0);

    NSGraphicsContext* previous = [NSGraphicsContext currentContext];
    {
      const auto canvas = bitmap->beginDrawing();
      EXPECT_TRUE([NSGraphicsContext currentContext] != previous);
      canvas->fill(colour);
    }
    EXPECT_TRUE([NSGraphicsContext currentContext] == previous);  // the state was restored

    const auto after = pixelsOf(*bitmap);
    ASSERT_EQ(after.size(), 49u);
    for (const Pixel& p : after) EXPECT_EQ(p, pixel(colour));
  }
}

TEST(AppKitSymbolDrawing, DrawsTheSymbolInTheRequestedColourInsideTheRectangleOnly) {
  const auto drawing = appKitSymbolDrawing();
  // Whether AppKit has a palette variant of a system symbol is its own affair; the trace says
  // which kind each one was.
  for (const char* name : {"square.fill", "circle.fill", "stop.fill"}) {
    NSImage* plain = [NSImage imageWithSystemSymbolName:@(name) accessibilityDescription:nil];
    NSImageSymbolConfiguration* palette =
        [NSImageSymbolConfiguration configurationWithPaletteColors:@[ NSColor.redColor ]];
    NSImage* configured = [plain imageWithSymbolConfiguration:palette];
    SCOPED_TRACE(std::string(name) + ([configured isTemplate] ? ": template" : ": palette"));
    const auto symbol = drawing->symbolImage(name, 32, red);
    const auto bitmap = drawing->createBitmap(32);
    ASSERT_TRUE(symbol && bitmap);
    {
      const auto canvas = bitmap->beginDrawing();
      canvas->draw(*symbol, Rect{8, 8, 16, 16});
    }
    const auto pixels = pixelsOf(*bitmap);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    // AppKit's own rendering of the symbol: its colour, not an exact value.
    const Pixel& centre = pixels[16 * 32 + 16];
    EXPECT_GT(centre.alpha, 229);
    EXPECT_GT(centre.red, 178);
    EXPECT_LT(centre.green, 77);
    EXPECT_LT(centre.blue, 77);
    for (const Pixel& corner : {pixels[0], pixels[31], pixels[31 * 32], pixels[32 * 32 - 1]}) {
      EXPECT_EQ(corner.alpha, 0);
    }
  }
}

TEST(AppKitSymbolDrawing, TemplateImageIsPaintedInTheColourWhereItCoversOnly) {
  // A template image (no palette variant) comes out in the requested colour, not black; any
  // other image (a palette result) as AppKit made it. Around the image the background stays.
  // Where the image covers a pixel wholly, the opaque colours come out exactly.
  struct Case {
    BOOL isTemplate;
    Color middle;
  };
  const Case cases[] = {{YES, firebrick}, {NO, Color{0.0, 0.0, 0.0, 1.0}}};
  const auto drawing = appKitSymbolDrawing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isTemplate ? "template" : "not a template");
    const auto image = appKitSymbolImage(blackSquare(c.isTemplate), firebrick);
    const auto bitmap = drawing->createBitmap(32);
    ASSERT_TRUE(image && bitmap);
    {
      const auto canvas = bitmap->beginDrawing();
      ASSERT_NE(canvas, nullptr);
      canvas->fill(white);
      canvas->draw(*image, Rect{0, 0, 32, 32});  // the black square covers 8 to 24
    }
    const auto pixels = pixelsOf(*bitmap);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    EXPECT_EQ(pixels[16 * 32 + 16], pixel(c.middle));
    EXPECT_EQ(pixels[12 * 32 + 20], pixel(c.middle));
    for (const Pixel& outside : {pixels[0], pixels[4 * 32 + 16], pixels[16 * 32 + 28]}) {
      EXPECT_EQ(outside, pixel(white));
    }
  }
}

// Placed at fractional coordinates, as the placement usually puts a symbol, a template image
// inked to its edges is coloured to its edges: no pixel keeps a share of its black.
TEST(AppKitSymbolDrawing, TemplateImageAtFractionalPlacesIsColouredToItsEdges) {
  const auto drawing = appKitSymbolDrawing();
  const auto image = appKitSymbolImage(blackSquare(YES, 0), red);
  const auto bitmap = drawing->createBitmap(32);
  ASSERT_TRUE(image && bitmap);
  {
    const auto canvas = bitmap->beginDrawing();
    ASSERT_NE(canvas, nullptr);
    canvas->draw(*image, Rect{0.5, 0.5, 16, 16});
  }
  int inked = 0;
  for (const Pixel& p : pixelsOf(*bitmap)) {
    if (p.alpha < 13) continue;
    ++inked;
    EXPECT_GT(p.red, 229);  // components as stored, not multiplied by the coverage
    EXPECT_LT(p.green, 26);
  }
  EXPECT_GE(inked, 16 * 16);
}

}  // namespace
}  // namespace quillow::render
