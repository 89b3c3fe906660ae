/*
 * Turns a symbol's name into an outline, and an outline into runs of pixel coverage. The
 * constructor loads the font file once and opens it twice: for HarfBuzz, which shapes a name to a
 * glyph number, and for FreeType, which loads that glyph's outline. glyph() copies the outline out
 * of the face, so rasterize() needs only that copy and the FreeType library. Both are const yet
 * work through shared FreeType state, so calls on one IconFont must not overlap.
 */
#include "render/icon_font.h"

#include FT_BBOX_H

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quillow::render {
namespace {

// Fixed: a symbol name selects a glyph inside this one file and never becomes part of a path.
constexpr const char* kFontPath =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

[[noreturn]] void cannotRead(const std::string& what) {
  throw std::runtime_error(std::string("cannot read the symbol font ") + kFontPath + ": " + what);
}

struct RasterTarget {
  int side = 0;
  const CoverageSink* sink = nullptr;
};

// FreeType reports rows in its own y-up pixel space; the image's rows run top down.
void reportSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto& target = *static_cast<const RasterTarget*>(user);
  // With a side of 48, FreeType's bottom row 0 becomes row 47 and its row 47 becomes row 0.
  const int row = target.side - 1 - y;
  if (row < 0 || row >= target.side) return;
  for (int i = 0; i < count; ++i) {
    (*target.sink)(row, spans[i].x, spans[i].len, spans[i].coverage);
  }
}

}  // namespace

IconFont::IconFont() {
  fileData_.reset(hb_blob_create_from_file_or_fail(kFontPath));
  if (!fileData_) cannotRead("missing or unreadable");
  shapingFace_.reset(hb_face_create(fileData_.get(), 0));
  shapingFont_.reset(hb_font_create(shapingFace_.get()));

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) cannotRead("FreeType did not start");
  // Owned at once, so a throw further down still releases the library: members already constructed
  // are destroyed when a constructor throws.
  library_.reset(library);
  unsigned int length = 0;
  const char* bytes = hb_blob_get_data(fileData_.get(), &length);
  FT_Face face = nullptr;
  // FreeType reads from these bytes for as long as the face lives and makes no copy. The members'
  // declaration order guarantees that: destruction runs in reverse, so face_ goes first, then
  // library_, and fileData_ last.
  if (FT_New_Memory_Face(library_.get(), reinterpret_cast<const FT_Byte*>(bytes),
                         static_cast<FT_Long>(length), 0, &face) != 0) {
    cannotRead("not a font FreeType reads");
  }
  face_.reset(face);
  // A zero em would later be a divisor when a symbol's size is computed from unitsPerEm().
  if (!FT_IS_SCALABLE(face_.get()) || face_->units_per_EM == 0) cannotRead("not a scalable font");
}

double IconFont::unitsPerEm() const { return face_->units_per_EM; }

std::optional<IconGlyph> IconFont::glyph(std::string_view name) const {
  // HarfBuzz takes lengths as int, so a longer name would not survive the cast below.
  if (name.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const HarfBuzzBuffer buffer(hb_buffer_create());
  const int length = static_cast<int>(name.size());
  // The length is passed explicitly because a string_view need not end in a NUL.
  hb_buffer_add_utf8(buffer.get(), name.data(), length, 0, length);
  hb_buffer_guess_segment_properties(buffer.get());
  // The default features include the ligatures that turn a symbol's name into its glyph.
  hb_shape(shapingFont_.get(), buffer.get(), nullptr, 0);
  // HarfBuzz records a failed allocation in the buffer instead of returning an error; unchecked,
  // it could pass for an unknown name.
  if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  // Glyph 0 stands for "missing" and may draw a box: never a symbol.
  if (count != 1 || infos[0].codepoint == 0) return std::nullopt;

  // Unscaled and unhinted: the outline is measured and placed with the full precision of the
  // font units, at any point size.
  if (FT_Load_Glyph(face_.get(), infos[0].codepoint,
                    FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
    return std::nullopt;
  }
  // The slot belongs to the face and the next FT_Load_Glyph overwrites it, hence the copies into
  // `result` below.
  const FT_GlyphSlot slot = face_->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0 ||
      slot->outline.n_contours <= 0) {
    return std::nullopt;
  }
  FT_Outline& outline = slot->outline;
  IconGlyph result;
  if (FT_Outline_Get_BBox(&outline, &result.inkBox) != 0) return std::nullopt;
  // A box without width or height has nothing to show, and rasterize() divides by both extents.
  if (result.inkBox.xMax <= result.inkBox.xMin || result.inkBox.yMax <= result.inkBox.yMin) {
    return std::nullopt;
  }
  result.points.assign(outline.points, outline.points + outline.n_points);
  result.tags.assign(outline.tags, outline.tags + outline.n_points);
  result.contours.assign(outline.contours, outline.contours + outline.n_contours);
  result.outlineFlags = outline.flags;
  return result;
}

void IconFont::rasterize(const IconGlyph& glyph, const Rect& target, int side,
                         const CoverageSink& sink) const {
  const FT_BBox& ink = glyph.inkBox;
  // An ink box from 100 to 900 on a target 40 pixels wide gives 40 / 800 = 0.05, so a point at x =
  // 500 lands 20 pixels right of target.x. The axes scale separately, so the target's proportions
  // decide the symbol's.
  const double scaleX = target.width / static_cast<double>(ink.xMax - ink.xMin);
  const double scaleY = target.height / static_cast<double>(ink.yMax - ink.yMin);
  // The raster works in 26.6 fixed point: 1/64 pixel.
  std::vector<FT_Vector> placed(glyph.points.size());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const double x = target.x + static_cast<double>(glyph.points[i].x - ink.xMin) * scaleX;
    const double y = target.y + static_cast<double>(glyph.points[i].y - ink.yMin) * scaleY;
    // A position of 20.5 pixels becomes 1312.
    placed[i].x = std::lround(x * 64.0);
    placed[i].y = std::lround(y * 64.0);
  }
  // FT_Outline holds non-const pointers while `glyph` is const, so the raster gets copies, which
  // must live until the render call returns.
  std::vector<char> tags = glyph.tags;
  auto contours = glyph.contours;
  FT_Outline outline{};
  outline.n_points = static_cast<decltype(outline.n_points)>(placed.size());
  outline.n_contours = static_cast<decltype(outline.n_contours)>(contours.size());
  outline.points = placed.data();
  outline.tags = tags.data();
  outline.contours = contours.data();
  outline.flags = glyph.outlineFlags;

  RasterTarget raster{side, &sink};
  FT_Raster_Params params{};
  params.source = &outline;
  // Direct mode hands spans to gray_spans instead of filling a bitmap, and the clip flag makes
  // clip_box apply, which keeps spans within the square.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = &reportSpans;
  params.user = &raster;
  params.clip_box = {0, 0, side, side};
  if (FT_Outline_Render(library_.get(), &outline, &params) != 0) {
    throw std::runtime_error("cannot rasterise the symbol");
  }
}

}  // namespace quillow::render
