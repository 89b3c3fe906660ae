#pragma once

// The boundary between quillow and its renderer module, quillow-render.so, which the Linux build
// loads only when render-symbol runs: FreeType, HarfBuzz and libpng then cost the other commands
// nothing at start-up. Plain C, so neither exceptions nor standard-library types cross it: both
// sides may carry their own copy of the C++ runtime.

#include <stddef.h>
#include <stdint.h>

extern "C" {

// One render-symbol request, field for field.
struct QuillowRenderRequest {
  const char* name;  // the symbol's name; `nameLength` bytes, not NUL-terminated
  size_t nameLength;
  const char* path;  // the output file; `pathLength` bytes, then a NUL
  size_t pathLength;
  int64_t size;          // the side in pixels and the point size
  double color[4];       // red, green, blue, alpha, each in [0, 1]
  int hasBackground;     // non-zero when `background` is given
  double background[4];  // as `color`
};

// Receives the description of an error, `length` bytes (whole, however long, and not
// NUL-terminated), to copy before it returns. It must not throw.
typedef void (*QuillowRenderMessage)(void* context, const char* text, size_t length);

// Renders the symbol and writes the file. Returns 0 on success, the raw value of the Failure the
// run ends with, or -1 for any other error, whose description it hands to `report` once, with
// `context`, before returning.
typedef int (*QuillowRenderSymbol)(const QuillowRenderRequest* request, QuillowRenderMessage report,
                                   void* context);
}

// The module's file name and its one exported function. The suffix changes with the layout of
// QuillowRenderRequest or the function's signature, so a stale module is refused instead of
// misread.
#define QUILLOW_RENDER_MODULE_FILE "quillow-render.so"
#define QUILLOW_RENDER_SYMBOL_FUNCTION "quillow_render_symbol_v2"
