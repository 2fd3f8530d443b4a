// stb_truetype (the copy Dear ImGui carries) answers which glyphs a font file has.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include <fstream>
#include <limits>

#include "ui/system_fonts.h"

namespace tessvane::ui {

std::vector<unsigned char> readFontFile(const std::filesystem::path& file) {
  std::vector<unsigned char> bytes;
  // Opened at the end, so that tellg() gives the size. A file that cannot be opened counts as size
  // 0 and yields an empty result.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  // ImGui takes a font's size as an int: a larger file is no font it can use.
  if (size <= 0 || size > std::numeric_limits<int>::max()) return bytes;
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A short read discards everything: callers get the whole file or nothing.
  if (!in) bytes.clear();
  return bytes;
}

// No length is passed, so `data` must hold a complete font. `faceIndex` picks a face in a
// collection; an index the file lacks gives a negative offset and the answer false.
bool fontHasGlyph(const unsigned char* data, int faceIndex, char32_t character) {
  const int offset = stbtt_GetFontOffsetForIndex(data, faceIndex);
  if (offset < 0) return false;
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data, offset) == 0) return false;
  // Glyph 0 is the font's "missing character" glyph, so it counts as absent.
  return stbtt_FindGlyphIndex(&info, static_cast<int>(character)) != 0;
}

}  // namespace tessvane::ui

#include "ui/glyph_raster.h"

namespace tessvane::ui {
namespace {

// On success `info` points into `data`, which must stay alive while `info` is used.
bool openFace(const unsigned char* data, int faceIndex, stbtt_fontinfo& info) {
  const int offset = stbtt_GetFontOffsetForIndex(data, faceIndex);
  return offset >= 0 && stbtt_InitFont(&info, data, offset) != 0;
}

}  // namespace

// The box is in pixels relative to the glyph's origin, with y growing downwards. A face that does
// not open or a glyph number past the font's last gives the default box.
GlyphBox glyphBox(const unsigned char* data, int faceIndex, std::uint32_t glyph, float scale) {
  stbtt_fontinfo info;
  GlyphBox box;
  if (!openFace(data, faceIndex, info) || static_cast<int>(glyph) >= info.numGlyphs) return box;
  stbtt_GetGlyphBitmapBox(&info, static_cast<int>(glyph), scale, scale, &box.x0, &box.y0, &box.x1, &box.y1);
  if (box.x1 < box.x0 || box.y1 < box.y0) box = {};
  return box;
}

// Writes one coverage byte per pixel, rows `stride` bytes apart. Pass the box glyphBox() gave for
// the same glyph and scale, since stb_truetype works out the origin again and takes only the size
// from here. A 10 by 12 box with stride 64 needs 11 * 64 + 10 = 714 bytes at `out`.
void rasteriseGlyph(const unsigned char* data, int faceIndex, std::uint32_t glyph, float scale, unsigned char* out,
                    const GlyphBox& box, int stride) {
  stbtt_fontinfo info;
  if (box.width() <= 0 || box.height() <= 0 || !openFace(data, faceIndex, info)) return;
  stbtt_MakeGlyphBitmap(&info, out, box.width(), box.height(), stride, scale, scale, static_cast<int>(glyph));
}

}  // namespace tessvane::ui
