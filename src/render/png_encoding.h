#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/rgba_image.h"

namespace quillow::render {

// The image as PNG bytes: always 8-bit RGBA (colour type 6), even when every pixel is opaque,
// straight alpha, no ancillary chunks. Nothing when libpng fails; it never prints.
std::optional<std::vector<std::uint8_t>> encodePng(const RgbaImage& image);

}  // namespace quillow::render
