// Glyphs rasterised by index (stb_truetype, the copy Dear ImGui carries), for shaped text: a ligature,
// a contextual form or a mark has no code point of its own, so the atlas keeps such glyphs by index.
#pragma once

#include <cstdint>

namespace tessvane::ui {

struct GlyphBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, from the pen position on the baseline, y down
  [[nodiscard]] int width() const { return x1 - x0; }
  [[nodiscard]] int height() const { return y1 - y0; }
};

// The bitmap's extent of a glyph at `scale` (pixels per font unit); empty for a glyph with no outline
// or a font stb_truetype cannot read.
[[nodiscard]] GlyphBox glyphBox(const unsigned char* data, int faceIndex, std::uint32_t glyph, float scale);

// Coverage of the glyph into an 8-bit image at `out` (row stride `stride`), the box's size.
void rasteriseGlyph(const unsigned char* data, int faceIndex, std::uint32_t glyph, float scale, unsigned char* out,
                    const GlyphBox& box, int stride);

}  // namespace tessvane::ui
