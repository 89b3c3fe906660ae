#import <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/macos/symbol_drawing.h"

namespace quillow::render {
namespace {

struct Pixel {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
};

// Decodes PNG bytes with AppKit and reads every pixel as sRGB, row by row.
std::vector<Pixel> decodePng(const std::vector<std::uint8_t>& png) {
  std::vector<Pixel> pixels;
  @autoreleasepool {
    NSBitmapImageRep* decoded =
        [NSBitmapImageRep imageRepWithData:[NSData dataWithBytes:png.data() length:png.size()]];
    if (decoded == nil) return pixels;
    for (NSInteger y = 0; y < decoded.pixelsHigh; ++y) {
      for (NSInteger x = 0; x < decoded.pixelsWide; ++x) {
        NSColor* stored = [decoded colorAtX:x y:y];
        NSColor* color = [stored colorUsingColorSpace:NSColorSpace.sRGBColorSpace];
        pixels.push_back(
            {color.redComponent, color.greenComponent, color.blueComponent, color.alphaComponent});
      }
    }
  }
  return pixels;
}

std::vector<Pixel> pixelsOf(Bitmap& bitmap) {
  const auto png = bitmap.encodePng();
  EXPECT_TRUE(png.has_value());
  return png ? decodePng(*png) : std::vector<Pixel>{};
}

const Color red{1.0, 0.0, 0.0, 1.0};
const Color white{1.0, 1.0, 1.0, 1.0};

void expectColour(const Pixel& pixel, const Color& colour) {
  EXPECT_NEAR(pixel.red, colour.red, 0.02);
  EXPECT_NEAR(pixel.green, colour.green, 0.02);
  EXPECT_NEAR(pixel.blue, colour.blue, 0.02);
  EXPECT_NEAR(pixel.alpha, colour.alpha, 0.02);
}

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

TEST(AppKitSymbolDrawing, BitmapStartsTransparentAndFillCoversEveryPixel) {
  const auto drawing = appKitSymbolDrawing();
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
    canvas->fill(white);
  }
  EXPECT_TRUE([NSGraphicsContext currentContext] == previous);  // the state was restored

  const auto after = pixelsOf(*bitmap);
  ASSERT_EQ(after.size(), 49u);
  for (const Pixel& p : after) {
    EXPECT_NEAR(p.alpha, 1.0, 0.01);
    EXPECT_NEAR(p.red, 1.0, 0.02);
    EXPECT_NEAR(p.green, 1.0, 0.02);
    EXPECT_NEAR(p.blue, 1.0, 0.02);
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
    const Pixel& centre = pixels[16 * 32 + 16];
    EXPECT_GT(centre.alpha, 0.9);
    EXPECT_GT(centre.red, 0.7);
    EXPECT_LT(centre.green, 0.3);
    EXPECT_LT(centre.blue, 0.3);
    for (const Pixel& corner : {pixels[0], pixels[31], pixels[31 * 32], pixels[32 * 32 - 1]}) {
      EXPECT_EQ(corner.alpha, 0);
    }
  }
}

TEST(AppKitSymbolDrawing, TemplateImageIsPaintedInTheColourWhereItCoversOnly) {
  // A template image (no palette variant) comes out in the requested colour, not black; any
  // other image (a palette result) as AppKit made it. Around the image the background stays.
  struct Case {
    BOOL isTemplate;
    Color middle;
  };
  const Case cases[] = {{YES, red}, {NO, Color{0.0, 0.0, 0.0, 1.0}}};
  const auto drawing = appKitSymbolDrawing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isTemplate ? "template" : "not a template");
    const auto image = appKitSymbolImage(blackSquare(c.isTemplate), red);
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
    expectColour(pixels[16 * 32 + 16], c.middle);
    expectColour(pixels[12 * 32 + 20], c.middle);
    for (const Pixel& outside : {pixels[0], pixels[4 * 32 + 16], pixels[16 * 32 + 28]}) {
      expectColour(outside, white);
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
  for (const Pixel& pixel : pixelsOf(*bitmap)) {
    if (pixel.alpha < 0.05) continue;
    ++inked;
    EXPECT_GT(pixel.red, 0.9);  // components as stored, not multiplied by the coverage
    EXPECT_LT(pixel.green, 0.1);
  }
  EXPECT_GE(inked, 16 * 16);
}

}  // namespace
}  // namespace quillow::render
