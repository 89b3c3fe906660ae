/*
 * Runs placement() over a table of bitmap sides and symbol sizes, and compares the box side, scale
 * and rectangle of each row with the table's numbers.
 */
#include "render/placement.h"

#include <gtest/gtest.h>

namespace quillow::render {
namespace {

TEST(Placement, FitsTheLongerSideIntoTheBoxAndCentres) {
  const struct {
    const char* what;
    std::int64_t side;
    bool background;
    Size image;
    // First row: the box is 64 * 0.55 = 35.2, the scale 35.2 / 40 = 0.88 and the height 36 * 0.88
    // = 31.68, so x = (64 - 35.2) / 2 = 14.4 and y = (64 - 31.68) / 2 = 16.16.
    double boxSide, scale;
    Rect rect;
  } cases[] = {
      {"worked example, background", 64, true, {40, 36}, 35.2, 0.88, {14.4, 16.16, 35.2, 31.68}},
      {"worked example, no background", 64, false, {40, 36}, 64, 1.6, {0, 3.2, 64, 57.6}},
      {"wide: touches left and right", 100, false, {50, 10}, 100, 2, {0, 40, 100, 20}},
      {"tall: touches top and bottom", 100, true, {10, 50}, 55, 1.1, {44.5, 22.5, 11, 55}},
      {"larger than the box: shrinks", 10, false, {200, 100}, 10, 0.05, {0, 2.5, 10, 5}},
      {"one pixel", 1, false, {53.25, 50.625}, 1, 1 / 53.25, {0, 0.0246478873, 1, 0.950704225}},
      {"one pixel, background", 1, true, {4, 4}, 0.55, 0.1375, {0.225, 0.225, 0.55, 0.55}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Placement p = placement(c.side, c.background, c.image);
    // The table rounds some values, such as y in the one-pixel row, so an exact comparison would
    // fail.
    EXPECT_NEAR(p.boxSide, c.boxSide, 1e-9);
    EXPECT_NEAR(p.scale, c.scale, 1e-9);
    EXPECT_NEAR(p.rect.x, c.rect.x, 1e-9);
    EXPECT_NEAR(p.rect.y, c.rect.y, 1e-9);
    EXPECT_NEAR(p.rect.width, c.rect.width, 1e-9);
    EXPECT_NEAR(p.rect.height, c.rect.height, 1e-9);
  }
}

}  // namespace
}  // namespace quillow::render
