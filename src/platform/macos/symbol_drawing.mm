#include "platform/macos/symbol_drawing.h"

#import <AppKit/AppKit.h>

#include <cstring>
#include <optional>

#include "platform/macos/autorelease_pool.h"
#include "platform/macos/ns_string.h"

// The images, bitmaps and contexts below are held by strong references: ARC alone retains and
// releases them.
#if !__has_feature(objc_arc)
#error "symbol_drawing.mm needs ARC: compile Objective-C++ with -fobjc-arc"
#endif

// Palette configurations (configurationWithPaletteColors:, configurationByApplyingConfiguration:)
// arrived in macOS 12.0 and the other symbol calls in 11.0; with the deployment target at 12.0
// every call below is available without a run-time check.
#if defined(__MAC_OS_X_VERSION_MIN_REQUIRED) && __MAC_OS_X_VERSION_MIN_REQUIRED < 120000
#error "symbol drawing needs macOS 12.0: set CMAKE_OSX_DEPLOYMENT_TARGET to 12.0 or later"
#endif

namespace quillow::render {
namespace {

NSColor* nsColor(const Color& color) {
  return [NSColor colorWithSRGBRed:color.red green:color.green blue:color.blue alpha:color.alpha];
}

class AppKitSymbolImage final : public SymbolImage {
 public:
  AppKitSymbolImage(NSImage* image, std::optional<Color> tint) : image_(image), tint_(tint) {}

  Size size() const override {
    const NSSize natural = image_.size;
    return Size{natural.width, natural.height};
  }

  NSImage* image() const { return image_; }
  // The colour a template image is painted in; none for an image drawn as it is.
  const std::optional<Color>& tint() const { return tint_; }

 private:
  NSImage* image_;  // strong: ARC keeps the configured image alive as long as this object
  std::optional<Color> tint_;
};

// Drawing into one bitmap. Saves the graphics state and makes the bitmap's context current on
// construction; restores the state, and with it the previous context, on destruction.
class AppKitCanvas final : public Canvas {
 public:
  AppKitCanvas(NSBitmapImageRep* bitmap, std::int64_t side) : side_(side) {
    [NSGraphicsContext saveGraphicsState];
    context_ = [NSGraphicsContext graphicsContextWithBitmapImageRep:bitmap];
    [NSGraphicsContext setCurrentContext:context_];
  }

  ~AppKitCanvas() override { [NSGraphicsContext restoreGraphicsState]; }

  // False when AppKit could not make a context for the bitmap.
  bool ready() const { return context_ != nil; }

  AppKitCanvas(const AppKitCanvas&) = delete;
  AppKitCanvas& operator=(const AppKitCanvas&) = delete;

  void fill(const Color& color) override {
    // Without a context for the bitmap nothing can reach it; draw nothing rather than into
    // whatever the system would pick.
    if (context_ == nil) return;
    [nsColor(color) setFill];
    NSGraphicsContext* current = [NSGraphicsContext currentContext];
    const NSCompositingOperation operation =
        current != nil ? current.compositingOperation : NSCompositingOperationSourceOver;
    // NSRectFill would replace the pixels; this honours the context's compositing operation.
    const CGFloat side = static_cast<CGFloat>(side_);
    NSRectFillUsingOperation(NSMakeRect(0, 0, side, side), operation);
  }

  void draw(const SymbolImage& image, const Rect& rect) override {
    // Images come from the same drawing; anything else has nothing AppKit can draw.
    const auto* symbol = dynamic_cast<const AppKitSymbolImage*>(&image);
    if (symbol == nullptr || context_ == nil) return;
    const NSRect target = NSMakeRect(rect.x, rect.y, rect.width, rect.height);
    if (!symbol->tint()) {
      // drawInRect: draws the whole image scaled into the rectangle, source-over, fully opaque.
      [symbol->image() drawInRect:target];
      return;
    }
    // A template image is black. Drawn into a transparency layer (a transparent buffer of its
    // own), the colour painted over it source-atop takes the image's coverage and nothing
    // else; the layer then goes onto the bitmap source-over, with the colour's opacity.
    const Color& tint = *symbol->tint();
    CGContextRef graphics = context_.CGContext;
    [context_ saveGraphicsState];  // restored below, with the alpha and the fill colour
    CGContextSetAlpha(graphics, static_cast<CGFloat>(tint.alpha));
    CGContextBeginTransparencyLayerWithRect(graphics, NSRectToCGRect(target), nullptr);
    [symbol->image() drawInRect:target];
    [nsColor(Color{tint.red, tint.green, tint.blue, 1.0}) setFill];
    // Whole pixels: a fill with fractional edges would cover an edge pixel only in part and
    // leave the rest of its ink black. Source-atop keeps the colour to the ink anyway.
    NSRectFillUsingOperation(NSIntegralRect(target), NSCompositingOperationSourceAtop);
    CGContextEndTransparencyLayer(graphics);
    [context_ restoreGraphicsState];
  }

 private:
  NSGraphicsContext* context_ = nil;  // nil when AppKit could not make one for the bitmap
  std::int64_t side_;
};

class AppKitBitmap final : public Bitmap {
 public:
  AppKitBitmap(NSBitmapImageRep* bitmap, std::int64_t side) : bitmap_(bitmap), side_(side) {}

  std::unique_ptr<Canvas> beginDrawing() override {
    auto canvas = std::make_unique<AppKitCanvas>(bitmap_, side_);
    if (!canvas->ready()) return nullptr;  // its destruction restores the graphics state
    return canvas;
  }

  std::optional<std::vector<std::uint8_t>> encodePng() override {
    return withAutoreleasePool([&]() -> std::optional<std::vector<std::uint8_t>> {
      NSData* png = [bitmap_ representationUsingType:NSBitmapImageFileTypePNG properties:@{}];
      if (png == nil) return std::nullopt;
      // bytes may be NULL for empty data.
      if (png.length == 0) return std::vector<std::uint8_t>();
      const auto* bytes = static_cast<const std::uint8_t*>(png.bytes);
      return std::vector<std::uint8_t>(bytes, bytes + png.length);
    });
  }

 private:
  NSBitmapImageRep* bitmap_;
  std::int64_t side_;
};

class AppKitSymbolDrawing final : public SymbolDrawing {
 public:
  std::unique_ptr<SymbolImage> symbolImage(std::string_view name, double pointSize,
                                           const Color& color) override {
    return withAutoreleasePool([&]() -> std::unique_ptr<SymbolImage> {
      NSImageSymbolConfiguration* sizing =
          [NSImageSymbolConfiguration configurationWithPointSize:pointSize
                                                          weight:NSFontWeightRegular];
      NSImageSymbolConfiguration* palette =
          [NSImageSymbolConfiguration configurationWithPaletteColors:@[ nsColor(color) ]];
      // The argument's values win: the palette is added to the size and weight.
      NSImageSymbolConfiguration* configuration =
          [sizing configurationByApplyingConfiguration:palette];
      NSString* symbolName = nsString(name);
      if (symbolName == nil) return nullptr;
      NSImage* symbol = [NSImage imageWithSystemSymbolName:symbolName accessibilityDescription:nil];
      if (symbol == nil) return nullptr;
      NSImage* configured = [symbol imageWithSymbolConfiguration:configuration];
      if (configured == nil) return nullptr;
      return appKitSymbolImage(configured, color);
    });
  }

  std::unique_ptr<Bitmap> createBitmap(std::int64_t side) override {
    // Refused before AppKit is asked: it would allocate and clear side x side x 4 bytes.
    if (side < 1 || side > kMaxBitmapSide) return nullptr;
    const auto pixels = static_cast<NSInteger>(side);
    // No planes: AppKit allocates the pixels. Bytes per row and bits per pixel 0: AppKit
    // computes them, and may pad the rows.
    NSBitmapImageRep* device =
        [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:nullptr
                                                pixelsWide:pixels
                                                pixelsHigh:pixels
                                             bitsPerSample:8
                                           samplesPerPixel:4
                                                  hasAlpha:YES
                                                  isPlanar:NO
                                            colorSpaceName:NSDeviceRGBColorSpace
                                               bytesPerRow:0
                                              bitsPerPixel:0];
    if (device == nil) return nullptr;
    // The colours are sRGB. In a device RGB bitmap Quartz would colour-match them to the
    // display's profile, and the pixels could differ from the requested values; tagged sRGB
    // before anything is drawn, the bitmap stores them as given (and the PNG says so).
    NSBitmapImageRep* bitmap =
        [device bitmapImageRepByRetaggingWithColorSpace:NSColorSpace.sRGBColorSpace];
    if (bitmap == nil || bitmap.bitmapData == nullptr) return nullptr;
    // The initial pixels are undocumented: start fully transparent, padding included.
    std::memset(
        bitmap.bitmapData, 0,
        static_cast<std::size_t>(bitmap.bytesPerRow) * static_cast<std::size_t>(bitmap.pixelsHigh));
    return std::make_unique<AppKitBitmap>(bitmap, side);
  }
};

}  // namespace

std::unique_ptr<SymbolImage> appKitSymbolImage(NSImage* configured, const Color& color) {
  // A palette has no effect on a symbol without a palette variant: AppKit gives a monochrome
  // template image instead, which draws black.
  std::optional<Color> tint;
  if ([configured isTemplate]) tint = color;
  return std::make_unique<AppKitSymbolImage>(configured, tint);
}

std::unique_ptr<SymbolDrawing> appKitSymbolDrawing() {
  return std::make_unique<AppKitSymbolDrawing>();
}

}  // namespace quillow::render
