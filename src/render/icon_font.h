#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "render/symbol_drawing.h"

// The symbol source where AppKit's symbol images do not exist: Material Icons, an icon font that
// names its symbols by ligatures.
namespace quillow::render {

namespace detail {
template <auto release>
struct Release {
  template <typename T>
  void operator()(T* handle) const noexcept {
    release(handle);
  }
};
}  // namespace detail

// Owners of the FreeType and HarfBuzz handles; each releases its handle exactly once.
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, detail::Release<&FT_Done_FreeType>>;
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, detail::Release<&FT_Done_Face>>;
using HarfBuzzBlob = std::unique_ptr<hb_blob_t, detail::Release<&hb_blob_destroy>>;
using HarfBuzzFace = std::unique_ptr<hb_face_t, detail::Release<&hb_face_destroy>>;
using HarfBuzzFont = std::unique_ptr<hb_font_t, detail::Release<&hb_font_destroy>>;
using HarfBuzzBuffer = std::unique_ptr<hb_buffer_t, detail::Release<&hb_buffer_destroy>>;

// One symbol's outline as the font stores it: font units, y pointing up.
struct IconGlyph {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<std::remove_pointer_t<decltype(FT_Outline::contours)>> contours;
  int outlineFlags = 0;
  FT_BBox inkBox{};  // the exact bounds of the outline, not of its control points
};

// A run of `length` pixels of one row of a square image, `left` the first, all covered by the
// outline to the same degree (0 to 255). Rows count from the top. Called from inside FreeType's C
// code, so it must not throw.
using CoverageSink = std::function<void(int row, int left, int length, std::uint8_t coverage)>;

class IconFont {
 public:
  // Opens the installed Material Icons font. Throws std::runtime_error naming the font file when
  // it cannot be read.
  IconFont();

  // The symbol that `name` forms: the one glyph the name shapes to when that glyph has a
  // visible outline. Nothing for a name that shapes to no glyph, several glyphs (an unknown word,
  // extra characters) or an invisible one (a single letter).
  std::optional<IconGlyph> glyph(std::string_view name) const;

  // Font units per em: an outline measured in font units is this many units at point size 1.
  double unitsPerEm() const;

  // Rasterises `glyph` anti-aliased with its ink box mapped onto `target` (pixels, y up from the
  // bottom edge) and reports the coverage inside the `side` x `side` square to `sink`.
  void rasterize(const IconGlyph& glyph, const Rect& target, int side,
                 const CoverageSink& sink) const;

 private:
  HarfBuzzBlob fileData_;  // the mapped font file; the faces below read from it
  HarfBuzzFace shapingFace_;
  HarfBuzzFont shapingFont_;
  FreeTypeLibrary library_;
  FreeTypeFace face_;
};

}  // namespace quillow::render
